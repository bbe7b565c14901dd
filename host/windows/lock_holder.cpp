#include "host/lock_holder.hpp"

#include "host/common/scope_end.hpp"
#include "host/windows/descriptors.hpp"

#include <array>
#include <vector>

#include <windows.h>
// After windows.h, which it needs.
#include <restartmanager.h>

namespace t2w::host {

std::vector<lock_holder> lock_holders(const std::string& path)
{
    std::vector<lock_holder> holders;
    try {
        DWORD session = 0;
        std::array<WCHAR, CCH_RM_SESSION_KEY + 1> key{};
        if (::RmStartSession(&session, 0, key.data()) != ERROR_SUCCESS) {
            return holders;
        }
        const at_scope_end end_session{[session] { ::RmEndSession(session); }};
        // The Restart Manager takes a full path.
        const auto wide = wide_name(path);
        std::array<WCHAR, MAX_PATH * 4> full{};
        if (::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(),
                               nullptr) == 0) {
            return holders;
        }
        LPCWSTR files[] = {full.data()};
        if (::RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) != ERROR_SUCCESS) {
            return holders;
        }
        UINT needed = 0;
        UINT count = 0;
        DWORD reasons = 0;
        std::vector<RM_PROCESS_INFO> list;
        DWORD status = ERROR_MORE_DATA;
        // The list can grow between the calls: asked again until it fits.
        for (int attempt = 0; attempt < 4 && status == ERROR_MORE_DATA; ++attempt) {
            list.resize(needed);
            count = needed;
            status = ::RmGetList(session, &needed, &count, list.data(), &reasons);
        }
        if (status != ERROR_SUCCESS) {
            return holders;
        }
        const DWORD self = ::GetCurrentProcessId();
        for (UINT i = 0; i < count; ++i) {
            const auto& process = list[i];
            if (process.Process.dwProcessId == self) {
                continue;
            }
            holders.push_back({static_cast<std::int64_t>(process.Process.dwProcessId),
                               narrow_name(process.strAppName), lock_kind::open});
        }
    } catch (...) {
        holders.clear();
    }
    return holders;
}

}  // namespace t2w::host
