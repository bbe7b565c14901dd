#include "program_common.hpp"

#include "descriptors.hpp"
#include "error_report.hpp"
#include "safe_text.hpp"
#include "version.hpp"

#include <exception>
#include <new>
#include <string>

namespace t2w {

int print_plain(std::string_view program, std::string_view text)
{
    try {
        auto out = host::standard_output();
        out.write({reinterpret_cast<const byte*>(text.data()), text.size()});
        out.flush();
    } catch (...) {
        return report_current_exception(program);
    }
    return static_cast<int>(exit_code::success);
}

int print_version(std::string_view program)
{
    try {
        return print_plain(program, version_text(program));
    } catch (...) {
        return report_current_exception(program);
    }
}

int report(std::string_view program, const failure& f)
{
    host::report_failure(program, failure{f.code(), shown_safely(f.object()), f.reason()});
    return static_cast<int>(f.code());
}

int report_current_exception(std::string_view program) noexcept
{
    const auto internal = static_cast<int>(exit_code::internal_error);
    try {
        try {
            throw;
        } catch (const failure& f) {
            return report(program, f);
        }
    } catch (const std::bad_alloc&) {
        host::report_text(program, "out of memory");
    } catch (const std::exception& e) {
        host::report_text(program, e.what());
    } catch (...) {
        host::report_text(program, "an unexpected error");
    }
    return internal;
}

}  // namespace t2w
