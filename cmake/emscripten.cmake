# The toolchain of the web build: emscripten's own toolchain file, found
# where emscripten is rather than at one fixed path.  The root comes from
# EMSCRIPTEN_ROOT (cache or environment), or else from `em-config`, which
# Debian's package and the emsdk both put on PATH.
if(NOT EMSCRIPTEN_ROOT AND DEFINED ENV{EMSCRIPTEN_ROOT})
    set(EMSCRIPTEN_ROOT "$ENV{EMSCRIPTEN_ROOT}")
endif()
if(NOT EMSCRIPTEN_ROOT)
    find_program(T2W_EM_CONFIG em-config)
    if(NOT T2W_EM_CONFIG)
        message(FATAL_ERROR "emscripten not found: em-config is not on PATH "
                            "(apt-get install emscripten, or set EMSCRIPTEN_ROOT)")
    endif()
    execute_process(COMMAND "${T2W_EM_CONFIG}" EMSCRIPTEN_ROOT
                    OUTPUT_VARIABLE EMSCRIPTEN_ROOT OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE t2w_em_config_status)
    if(NOT t2w_em_config_status EQUAL 0)
        message(FATAL_ERROR "emscripten not found: em-config EMSCRIPTEN_ROOT failed")
    endif()
endif()
set(EMSCRIPTEN_ROOT "${EMSCRIPTEN_ROOT}" CACHE PATH "emscripten's folder")
set(t2w_emscripten_toolchain "${EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")
if(NOT EXISTS "${t2w_emscripten_toolchain}")
    message(FATAL_ERROR "emscripten's toolchain file is not at ${t2w_emscripten_toolchain}")
endif()
include("${t2w_emscripten_toolchain}")
