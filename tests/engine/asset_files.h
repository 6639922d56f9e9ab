// A scratch folder for the asset tests: files written from bytes made in
// code, removed with the folder at the end.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Creates a uniquely named folder under /tmp on construction and deletes it with its contents on
// destruction; it can't be copied, because two owners would remove the same folder.
struct AssetDir {
    std::string root;

    AssetDir()
    {
        // mkdtemp replaces the X's in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/qzassetsXXXXXX";
        char* made = mkdtemp(tmpl);
        root = made ? made : "/tmp";
    }
    ~AssetDir()
    {
        std::error_code ec;
        // If mkdtemp failed, root is /tmp itself, which must not be deleted. The error_code
        // overload reports a failed removal without throwing from the destructor.
        if (root != "/tmp")
            std::filesystem::remove_all(root, ec);
    }
    AssetDir(const AssetDir&) = delete;
    AssetDir& operator=(const AssetDir&) = delete;

    std::string path(const std::string& name) const { return root + "/" + name; }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream f(path(name), std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path(name);
    }
    std::string read(const std::string& name) const
    {
        std::ifstream f(path(name), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::vector<uint8_t> read_bytes(const std::string& name) const
    {
        std::string s = read(name);
        return std::vector<uint8_t>(s.begin(), s.end());
    }
};
