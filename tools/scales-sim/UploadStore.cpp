/*
 * Stores received uploads on disk: prepare() settles the folder once, and keep() then writes each
 * upload there under its request number and the last component of the client's name. keep() joins
 * its path onto m_folder, so prepare() must succeed first.
 */
#include "UploadStore.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// Only the last component of what the client sent, so a name cannot leave the folder.
std::string safeName(const std::string& fileName)
{
    // find_last_of returns npos when there is no separator, and npos + 1 wraps to 0, so the whole
    // name is kept; "a/b.txt" gives "b.txt".
    std::string name = fileName.substr(fileName.find_last_of("/\\") + 1);
    std::erase_if(name,
                  [](char character) { return static_cast<unsigned char>(character) < 0x20; });
    if (name.empty() || name == "." || name == "..") {
        return "upload";
    }
    return name;
}

} // namespace

bool UploadStore::prepare(const std::string& folder, std::string* error)
{
    std::error_code failure;
    if (folder.empty()) {
        const std::filesystem::path base = std::filesystem::temp_directory_path(failure);
        std::string pattern = (base / "scales-sim-XXXXXX").string();
        if (failure || !mkdtemp(pattern.data())) {
            *error = "cannot create a temporary upload folder under \"" + base.string() + "\"";
            return false;
        }
        m_folder = pattern;
        return true;
    }
    std::filesystem::create_directories(folder, failure);
    if (failure || !std::filesystem::is_directory(folder)) {
        *error = "cannot create the upload folder \"" + folder + "\": " + failure.message();
        return false;
    }
    m_folder = std::filesystem::absolute(folder).lexically_normal().string();
    // Drops a trailing slash so that keep()'s "/" joins without doubling; size > 1 leaves a bare
    // "/" intact.
    if (m_folder.size() > 1 && m_folder.back() == '/') {
        m_folder.pop_back();
    }
    return true;
}

std::string UploadStore::keep(int seq, const std::string& fileName,
                              const std::string& content) const
{
    char number[16];
    // Pads to four digits, so seq 7 gives "0007-"; larger numbers simply widen.
    std::snprintf(number, sizeof number, "%04d-", seq);
    const std::string path = m_folder + "/" + number + safeName(fileName);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "scales-sim: cannot write \"%s\"\n", path.c_str());
        return {};
    }
    return path;
}
