// Decomposed file paths and a few file-system queries.
//
// The host has no drive letters: `drive` is always empty and a path is absolute when it
// begins with the separator, which is then its root.
#pragma once

#include <deque>
#include <ostream>
#include <string>

// The separator inserted whenever paths are joined.
inline constexpr char pathSeparator[] = "/";

class FilePath {
  public:
    // Longest name the decomposition accepts for one directory name, the stem or the extension,
    // and for the whole directory part. A text with a longer part keeps only its text.
    static constexpr size_t kMaxNameLength = 255;
    static constexpr size_t kMaxDirectoryLength = 4095;

    FilePath() = default;
    explicit FilePath(const std::string& text);

    // Extends this path by `other`: an absolute `other` replaces it, otherwise the texts are
    // joined with the separator and the result decomposed again.
    FilePath& append(const FilePath& other);

    const std::string& text() const { return text_; }
    const std::deque<std::string>& components() const { return components_; }
    std::deque<std::string>::const_iterator begin() const { return components_.begin(); }
    std::deque<std::string>::const_iterator end() const { return components_.end(); }

    bool hasDrive() const { return !drive_.empty(); }
    bool hasRoot() const { return !root_.empty(); }
    bool hasDirectory() const { return !directory_.empty(); }
    bool hasStem() const { return !stem_.empty(); }
    bool hasFilename() const { return !filename_.empty(); }
    bool hasExtension() const { return !extension_.empty(); }
    bool isAbsolute() const { return hasRoot(); }
    bool isRelative() const { return !isAbsolute(); }

    FilePath drive() const { return FilePath(drive_); }
    FilePath root() const { return FilePath(root_); }
    FilePath driveRoot() const { return FilePath(driveRoot_); }
    FilePath directory() const { return FilePath(directory_); }
    FilePath stem() const { return FilePath(stem_); }
    FilePath filename() const { return FilePath(filename_); }
    FilePath extension() const { return FilePath(extension_); }

  private:
    void decompose();

    std::deque<std::string> components_;
    std::string text_;
    std::string drive_;
    std::string root_;
    std::string driveRoot_;
    std::string directory_;  // up to and including the last separator
    std::string stem_;
    std::string filename_;
    std::string extension_;  // from the last dot of the last part, dot included
};

// Writes the text between double quotes.
std::ostream& operator<<(std::ostream& out, const FilePath& path);

// The absolute, normalised form of `path` ("." and ".." resolved, repeated separators folded;
// the path need not exist), or an empty text.
std::string fullPathName(const std::string& path);
bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);
// True when a directory of that name exists afterwards; an existing regular file gives false.
bool ensureDirectory(const std::string& path);
// Creates each directory of the relative path `relative` below the absolute `base`, in order.
// Returns the absolute form of the deepest one, or an empty text (a relative base, an absolute
// or empty `relative`, or a directory that could not be made).
std::string makeDirectories(const std::string& base, const std::string& relative);
