/*
 * Thin wrappers over Win32 calls: a non-blocking message pump, the program's own path, and the
 * Documents known folder.
 */
#include "platform/desktop_win32/desktop_win32.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace kt42r {

void dispatch_thread_messages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

std::string program_file_path()
{
    // The path can be longer than MAX_PATH: grow until it fits.
    std::string path(MAX_PATH, '\0');
    for (;;) {
        DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        // A result equal to the buffer size means the path was cut short. The buffer then doubles
        // from MAX_PATH until about 32K characters, after which the call gives up.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
}

std::filesystem::path documents_folder()
{
    PWSTR path = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_CREATE, nullptr, &path)))
        folder = path;
    // The buffer must be freed even when the call fails; freeing a null pointer does nothing.
    CoTaskMemFree(path);
    return folder;
}

}  // namespace kt42r
