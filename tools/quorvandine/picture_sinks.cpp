// Outputs of whole pictures in packed RGB: the PNG frame sequence (one file a
// frame), the raw BGR24 dump (every frame back to back) and the contact sheet.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "tools/common/file_ops.h"
#include "tools/quorvandine/encoder.h"
#include "tools/quorvandine/graph.h"
#include "tools/quorvandine/image_converter.h"
#include "tools/quorvandine/messages.h"
#include "tools/quorvandine/scale.h"
#include "tools/quorvandine/sinks.h"

namespace cli {
namespace {

using tool::ToolError;

// A descriptor to write an output file through: standard output for "pipe:1",
// else the prepared name (a temporary, or the FIFO or device itself).
int OpenForWriting(const tool::OutputFile& file) {
    const std::string& name = file.WritePath();
    // Standard output is duplicated, so the descriptor returned here can be closed like that of a
    // file while the process keeps its own descriptor 1 open.
    const int fd = name == "pipe:1"
                       ? dup(1)
                       : open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // The message names Path(), not the name being written to, which may be a temporary one.
    if (fd < 0) throw ToolError(file.Path() + ": cannot write: " + tool::ErrnoText(errno), 1);
    return fd;
}

// A failed write may be reported only when the file is closed, so the result of close counts as a
// write error. The descriptor is given up even when this throws; the caller must not close it
// again.
void CloseWritten(int fd, const std::string& path) {
    if (close(fd) != 0) throw ToolError(path + ": cannot write: " + tool::ErrnoText(errno), 1);
}

// The pipeline's frames in one packed RGB layout: converted first unless they are
// in it already.
class PackedRgbSink : public Sink {
  public:
    // One frame goes into the graph and whatever it has ready comes out at once, so the derived
    // sink sees the frames in the order they were given.
    void Video(const AVFrame* frame) override {
        if (convert_ == nullptr) {
            WriteFrame(frame);
            return;
        }
        convert_->Push(0, frame);
        convert_->Drain([&](AVFrame* f) { WriteFrame(f); });
    }

  protected:
    // A null convert_ is what tells Video to pass frames through. The time base is the inverse of
    // the rate: at 30000/1001 fps it is 1001/30000, so a pts that counts frames fits it.
    PackedRgbSink(const OutputFormat& picture, AVPixelFormat format, const std::string& path) {
        if (picture.format == format) return;
        convert_ = std::make_unique<FilterGraph>(
            "buffer@in0=" +
                VideoBufferArgs(picture.width, picture.height, picture.format,
                                av_inv_q(picture.rate), AVRational{1, 1}) +
                "," + ScaleFilter("", MatrixName(picture.matrix), nullptr, format, 1) +
                ",format=" + av_get_pix_fmt_name(format) + ",buffersink@out",
            1, path);
    }
    virtual void WriteFrame(const AVFrame* frame) = 0;

  private:
    std::unique_ptr<FilterGraph> convert_;
};

std::string PngRefusal(const OutputDesc& desc, int width, int height) {
    return desc.Named() + ": the PNG encoder refuses " + std::to_string(width) + "x" +
           std::to_string(height);
}

// DIR/%04d.png: one PNG a frame, numbered from 1.
class PngSequenceSink : public PackedRgbSink {
  public:
    // The encoder is opened here, so a size it refuses fails before any frame is written. The
    // frame sequence is moved out of the plan, while desc stays readable for the messages.
    PngSequenceSink(PlannedOutput* out, const OutputFormat& picture)
        : PackedRgbSink(picture, AV_PIX_FMT_RGB24, out->desc.path),
          files_(std::move(out->frames)),
          png_(OpenPngEncoder(picture.width, picture.height, out->desc.path,
                              PngRefusal(out->desc, picture.width, picture.height))) {}
    // Nothing is left to flush: WriteFrame has already written a whole file for each frame.
    void Finish() override {}
    void Commit() override { files_->Commit(); }

  private:
    void WriteFrame(const AVFrame* frame) override {
        const std::vector<uint8_t> bytes = EncodePicture(png_.get(), frame);
        // Counted up before use, so the first frame is number 1.
        ++number_;
        tool::WriteWholeFile(files_->FramePath(number_), bytes.data(), bytes.size(),
                             files_->FinalPath(number_));
    }

    std::unique_ptr<tool::FrameSequence> files_;
    std::unique_ptr<Encoder> png_;
    int number_ = 0;
};

// All frames back to back as BGR24, rows unpadded, top row first.
class RawSink : public PackedRgbSink {
  public:
    RawSink(PlannedOutput* out, const OutputFormat& picture)
        : PackedRgbSink(picture, AV_PIX_FMT_BGR24, out->desc.path),
          path_(out->desc.path),
          file_(std::move(out->file)) {
        fd_ = OpenForWriting(*file_);
    }
    // Closes only what Finish did not, as when an error ends the run early; the result is ignored
    // because a destructor must not throw.
    ~RawSink() override {
        if (fd_ >= 0) close(fd_);
    }
    void Finish() override {
        const int fd = fd_;
        // Cleared before closing: if CloseWritten throws, the destructor would otherwise close the
        // same number again, by then perhaps another file's.
        fd_ = -1;
        CloseWritten(fd, path_);
    }
    void Commit() override { file_->Commit(); }

  private:
    // One write a frame: the rows packed together.
    void WriteFrame(const AVFrame* frame) override {
        // Three bytes a pixel without the padding that linesize may include: a width of 1918 gives
        // rows of 5754 bytes, even where the frame's rows lie 5760 apart.
        const size_t row = static_cast<size_t>(frame->width) * 3;
        packed_.resize(row * static_cast<size_t>(frame->height));
        for (int y = 0; y < frame->height; ++y) {
            std::memcpy(packed_.data() + row * static_cast<size_t>(y),
                        frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0], row);
        }
        tool::WriteAll(fd_, packed_.data(), packed_.size(), path_);
    }
    std::string path_;
    std::unique_ptr<tool::OutputFile> file_;
    int fd_ = -1;
    std::vector<uint8_t> packed_;
};

}  // namespace

std::unique_ptr<Sink> OpenPngSequenceSink(PlannedOutput* out, const OutputFormat& picture,
                                          const EncoderSettings&) {
    return std::make_unique<PngSequenceSink>(out, picture);
}

std::unique_ptr<Sink> OpenRawSink(PlannedOutput* out, const OutputFormat& picture) {
    return std::make_unique<RawSink>(out, picture);
}

// Takes the file out of the plan, so one planned sheet can make only one PngFile.
PngFile::PngFile(PlannedOutput* sheet) : path_(sheet->desc.path), file_(std::move(sheet->file)) {}

void PngFile::Write(const Image& image) {
    Naming("--sheet " + path_, [&] { WritePicture(image); });
}

// The whole PNG is made in memory before the output is opened, so a failure to convert or encode
// leaves nothing half written, which matters for a pipe that cannot be taken back.
void PngFile::WritePicture(const Image& image) {
    auto png = OpenPngEncoder(image.width, image.height, path_,
                              "--sheet " + path_ + ": the PNG encoder refuses it");
    // The sheet's 24-bit frame as the PNG encoder's RGB24, through the bridge.
    OutputFormat rgb;
    rgb.width = image.width;
    rgb.height = image.height;
    rgb.format = AV_PIX_FMT_RGB24;
    const FramePtr frame = ImageConverter(rgb, "--sheet " + path_).ToFrame(image, 0);
    std::vector<uint8_t> bytes = EncodePicture(png.get(), frame.get());
    // A null frame drains the encoder; any bytes it still held belong after those of the picture.
    const std::vector<uint8_t> tail = EncodePicture(png.get(), nullptr);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    const int fd = OpenForWriting(*file_);
    // The descriptor is a plain int with no owner, so it is closed by hand before the error goes
    // on. CloseWritten stays outside the try, or its failure would lead to a second close.
    try {
        tool::WriteAll(fd, bytes.data(), bytes.size(), path_);
    } catch (...) {
        close(fd);
        throw;
    }
    CloseWritten(fd, path_);
}

// Separate from Write, so that the caller can finish all outputs before it commits them.
void PngFile::Commit() { file_->Commit(); }

}  // namespace cli
