// The new directory a checkpoint save writes into. The streams of a save never touch the
// target directory: they go into a directory made beside it (".NAME.saving.PID.XXXXXX" in the
// target's parent) and take the target's place only once every stream is complete, so that a
// save that fails or is cut short (a second Ctrl-C, SIGKILL, a full disk) leaves the earlier
// checkpoint whole.
//
// Beside the target, the new directory and the target are swapped in one rename; the entries
// of the old directory that the save did not write again (files of the user's, streams of
// components the run did not have) are moved into the new one, and the old streams are
// removed. Where the swap is not possible (the target is a mount point, the working directory
// or one of its parents, or its parent cannot be written), the new directory is made inside
// the target (".saving.PID.XXXXXX") and its files are renamed into the target one by one.
//
// Simulation thread; removeDirectory may also run on the console watcher thread.
#pragma once

#include <string>
#include <vector>

namespace vov {

class CheckpointStaging {
  public:
    explicit CheckpointStaging(std::string target);
    ~CheckpointStaging();  // removes the new directory unless it was put in place
    CheckpointStaging(const CheckpointStaging&) = delete;
    CheckpointStaging& operator=(const CheckpointStaging&) = delete;

    // Makes the new directory, first removing those that saves of ended processes left
    // behind. False when it cannot be made; error() tells why.
    bool begin();
    // Puts the new directory's streams in the target's place. False when that fails (error()
    // tells why, obstruction() names a folder that stands where a stream file goes); the
    // target is then left as it was.
    bool commit();
    const std::string& obstruction() const { return m_obstruction; }

    const std::string& path() const { return m_path; }  // the new directory, once begun
    int error() const { return m_error; }               // an errno value, 0 when none

    // Removes a directory of plain files that a save made (only its files and itself).
    static bool removeDirectory(const std::string& path);
    // The names in a directory (without "." and ".."); empty when it cannot be read.
    static std::vector<std::string> entriesOf(const std::string& directory);

  private:
    bool commitBySwap();
    bool commitFileByFile();

    std::string m_target;  // as given
    std::string m_real;    // the target with links resolved
    std::string m_path;
    std::string m_obstruction;
    bool m_beside = false;
    bool m_done = false;
    int m_error = 0;
};

}  // namespace vov
