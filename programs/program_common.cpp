#include "program_common.hpp"

#include "descriptors.hpp"
#include "error_report.hpp"
#include "version.hpp"

#include <string>

namespace t2w {

int print_plain(std::string_view program, std::string_view text)
{
    auto out = host::standard_output();
    try {
        out.write({reinterpret_cast<const byte*>(text.data()), text.size()});
        out.flush();
    } catch (const failure& f) {
        return report(program, f);
    }
    return static_cast<int>(exit_code::success);
}

int print_version(std::string_view program)
{
    return print_plain(program, version_text(program));
}

int report(std::string_view program, const failure& f)
{
    host::report_failure(program, f);
    return static_cast<int>(f.code());
}

}  // namespace t2w
