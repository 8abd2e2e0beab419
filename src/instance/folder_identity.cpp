/*
 * Derives one set of machine-wide object names per program folder. The path is normalised so every
 * spelling of a folder gives one text, hashed with 64-bit FNV-1a, and written as 16 hex digits
 * into three names.
 */
#include "instance/folder_identity.h"

#include <cstdio>

namespace tar {

std::string normaliseFolder(const std::string& folder) {
    std::string out;
    out.reserve(folder.size());
    for (std::size_t i = 0; i < folder.size(); ++i) {
        char c = folder[i] == '/' ? '\\' : folder[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        // A doubled separator names the same folder; the leading "\\" of a network path stays.
        if (c == '\\' && !out.empty() && out.back() == '\\' && i > 1) {
            continue;
        }
        out.push_back(c);
    }
    // Trailing separators go, except a lone "\" or a bare "\\". For example, "C:\" becomes "C:".
    while (out.size() > 1 && out.back() == '\\' && !(out.size() == 2 && out[0] == '\\')) {
        out.pop_back();
    }
    return out;
}

std::uint64_t folderHash(const std::string& normalisedFolder) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : normalisedFolder) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

FolderObjectNames folderObjectNames(const std::string& folder) {
    // Room for 16 hex digits plus the terminator.
    char hex[17];
    std::snprintf(hex, sizeof(hex), "%016llx",
                  static_cast<unsigned long long>(folderHash(normaliseFolder(folder))));
    const std::string base = std::string("Global\\TesselAIRun-") + hex;
    return {base + "-lock", base + "-copy", base + "-exit"};
}

} // namespace tar
