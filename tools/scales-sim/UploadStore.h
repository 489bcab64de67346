#pragma once

#include <string>

// The folder where received uploads are kept byte for byte, each under its request number so
// that nothing is overwritten.
class UploadStore {
public:
    // Creates `folder`, or a fresh folder under the system temporary folder when it is empty.
    bool prepare(const std::string& folder, std::string* error);

    const std::string& folder() const { return m_folder; }

    // Writes the content as "NNNN-name" and returns its path; empty when it cannot be written.
    std::string keep(int seq, const std::string& fileName, const std::string& content) const;

private:
    std::string m_folder;
};
