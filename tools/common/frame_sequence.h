// Frame sequences written safely, as output_file.h writes one file.
#ifndef QUORVANDINE_TOOLS_COMMON_FRAME_SEQUENCE_H
#define QUORVANDINE_TOOLS_COMMON_FRAME_SEQUENCE_H

#include <memory>
#include <string>
#include <vector>

#include "tools/common/frame_pattern.h"
#include "tools/common/overwrite.h"
#include "tools/common/temporaries.h"

namespace tool {

// A frame sequence such as out/%04d.png (frame_pattern.h), numbered from 1. Prepare
// refuses (status 2) when any file of the pattern exists without -y (or with -n),
// when one of them is an input or a directory, or when the folder is missing. Frames
// are written into a temporary folder beside the target; Commit() moves them into
// place, with -y over exactly the frames of the same names, and removes nothing else
// whatever its name (as ffmpeg): files of the pattern past the last frame stay, and
// one line on stderr says how many. Commit either completes or puts everything back
// as it was, and without -y never goes over a frame that appeared while the run
// worked.
class FrameSequence {
  public:
    static std::unique_ptr<FrameSequence> Prepare(const std::string& pattern, Overwrite policy,
                                                  const std::vector<std::string>& inputs);
    // Where frame `number` (1-based) is written now (inside the temporary folder).
    std::string FramePath(int number) const;
    // The name frame `number` gets once committed.
    std::string FinalPath(int number) const;
    // Moves frames 1..N into place, N the highest number FramePath was asked for;
    // each must have been written. Throws ToolError(..., 1) with nothing changed.
    void Commit();
    ~FrameSequence();

    FrameSequence(const FrameSequence&) = delete;
    FrameSequence& operator=(const FrameSequence&) = delete;

  private:
    FrameSequence() = default;
    std::vector<std::string> ExistingNames() const;
    void CheckExisting(const std::vector<std::string>& inputs) const;
    void NoteBeyond(int count) const;
    std::string pattern_;
    FramePattern names_;
    Overwrite policy_ = Overwrite::kRefuse;
    mutable int highest_ = 0;
    bool committed_ = false;
    Temporary temp_;
};

}  // namespace tool

#endif  // QUORVANDINE_TOOLS_COMMON_FRAME_SEQUENCE_H
