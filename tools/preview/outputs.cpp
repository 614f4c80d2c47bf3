// Output files: H.264 MP4 and GIF through libavformat/libavcodec, PNG frame
// sequences and the contact sheet through libavcodec's PNG encoder, and a
// raw dump for tests.
#include "tools/preview/outputs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace preview {

namespace {

// Produces each output under a temporary name and renames it only at the end, so an aborted run
// does not leave half-written results under the final names. A sink takes images through Write,
// flushes in Finish and renames in Commit; destroyed without Commit, it deletes what it made.
// TempFile carries this rule for single files, while the PNG sequence collects its frames in a
// temporary directory. The two lists here are shared by the sinks: names go in around creation and
// come out after a rename or deletion, so RemoveTemporaries and the signal handler can find what
// is left.
std::vector<std::string> g_tempFiles;
std::vector<std::string> g_tempDirs;
mode_t g_fileMode = 0644;

// Removes each entry equal to path and does nothing when there is none.
void Forget(std::vector<std::string>* list, const std::string& path) {
    list->erase(std::remove(list->begin(), list->end(), path), list->end());
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

[[noreturn]] void CannotWrite(const std::string& path, const std::string& why) {
    throw ToolError(path + ": cannot write: " + why);
}

std::string DirOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Finds problems before any encoding that would otherwise show up only at the final rename. An
// existing ordinary file passes, as the rename replaces it.
void CheckDestination(const std::string& path) {
    struct stat st;
    const std::string dir = DirOf(path);
    if (stat(dir.c_str(), &st) != 0) CannotWrite(path, "no directory " + dir);
    if (!S_ISDIR(st.st_mode)) CannotWrite(path, dir + " is not a directory");
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) CannotWrite(path, "it is a directory");
}

// A file under a temporary name beside its final one.
class TempFile {
public:
    explicit TempFile(const std::string& finalPath) : final_(finalPath) {
        CheckDestination(finalPath);
        // "out/a.mp4" becomes "out/.a.mp4.tmp-XXXXXX". Staying in the destination directory keeps
        // both names on one file system, which rename needs. mkstemp overwrites the X characters
        // in place, so pattern holds the real name afterwards.
        std::string pattern = DirOf(finalPath) + "/." + BaseOf(finalPath) + ".tmp-XXXXXX";
        fd_ = mkstemp(pattern.data());
        if (fd_ < 0) CannotWrite(finalPath, std::strerror(errno));
        // mkstemp creates files with mode 0600; this gives the output the permissions an
        // ordinarily created file would have.
        fchmod(fd_, g_fileMode);
        temp_ = pattern;
        g_tempFiles.push_back(temp_);
    }
    ~TempFile() {
        // Closes before unlinking and skips the unlink after a successful Commit, when the
        // temporary name no longer exists.
        CloseFd();
        if (!committed_) {
            unlink(temp_.c_str());
            Forget(&g_tempFiles, temp_);
        }
    }
    const std::string& temp() const { return temp_; }
    const std::string& final() const { return final_; }
    int fd() const { return fd_; }
    void CloseFd() {
        // Setting fd_ to -1 makes repeated calls harmless: AvSink closes early, and Commit and the
        // destructor both close again.
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    void WriteBytes(const void* data, size_t size) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        // write may take only part of the data, so the loop advances by what was accepted. An
        // interrupted call is retried; a result of 0 counts as failure, which prevents an endless
        // loop.
        while (size > 0) {
            const ssize_t n = write(fd_, p, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) CannotWrite(final_, std::strerror(errno));
            p += n;
            size -= static_cast<size_t>(n);
        }
    }
    void Commit() {
        CloseFd();
        if (rename(temp_.c_str(), final_.c_str()) != 0) CannotWrite(final_, std::strerror(errno));
        // Set only after the rename has worked. If it fails, CannotWrite throws first and the
        // destructor still removes the temporary file.
        committed_ = true;
        Forget(&g_tempFiles, temp_);
    }

private:
    std::string final_;
    std::string temp_;
    int fd_ = -1;
    bool committed_ = false;
};

// libavcodec's PNG encoder for pictures of one size.
class PngEncoder {
public:
    PngEncoder(int width, int height) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
        if (codec == nullptr) throw ToolError("FFmpeg has no PNG encoder", 1);
        context_ = avcodec_alloc_context3(codec);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr) throw ToolError("out of memory", 1);
        context_->width = width;
        context_->height = height;
        context_->pix_fmt = AV_PIX_FMT_RGB24;
        // The encoder does not open without a time base. A still picture has no timing, so the
        // value only has to be valid.
        context_->time_base = AVRational{1, 25};
        if (avcodec_open2(context_, codec, nullptr) < 0) throw ToolError("cannot open the PNG encoder", 1);
        frame_->format = AV_PIX_FMT_RGB24;
        frame_->width = width;
        frame_->height = height;
        if (av_frame_get_buffer(frame_, 0) < 0) throw ToolError("out of memory", 1);
    }
    ~PngEncoder() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }
    std::vector<uint8_t> Encode(const Image& image) {
        // The encoder may still hold a reference to the buffer of the previous picture; this call
        // makes a private copy in that case, so the old data is not overwritten.
        av_frame_make_writable(frame_);
        for (int y = 0; y < image.height; ++y) {
            const uint8_t* src = image.Row(y);
            uint8_t* dst = frame_->data[0] + static_cast<ptrdiff_t>(y) * frame_->linesize[0];
            for (int x = 0; x < image.width; ++x) {
                // Image stores blue, green, red; RGB24 wants red first, so the outer two bytes
                // change places.
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
        }
        frame_->pts = pts_++;
        std::vector<uint8_t> bytes;
        if (avcodec_send_frame(context_, frame_) < 0) throw ToolError("PNG encoding failed", 1);
        // PNG compresses each picture on its own, so the packet is ready right after sending. No
        // flush is needed, and the encoder stays usable for the next picture.
        while (avcodec_receive_packet(context_, packet_) == 0) {
            bytes.insert(bytes.end(), packet_->data, packet_->data + packet_->size);
            av_packet_unref(packet_);
        }
        return bytes;
    }

private:
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int64_t pts_ = 0;
};

// A fixed 6 x 7 x 6 palette (red, green, blue levels) with 4 x 4 ordered
// dithering: deterministic, and good enough to read every label.
const int kLevelsR = 6, kLevelsG = 7, kLevelsB = 6;
const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Scales v to 0..levels - 1 and rounds up or down by the threshold 0..15. For v = 128 and 6 levels
// the exact value is about 2.51: thresholds 0 to 7 give 2 and 8 to 15 give 3, so an even area
// averages out near the true shade. 0 and 255 come out the same for all thresholds.
int DitherLevel(int v, int levels, int threshold) {
    const int level = (v * (levels - 1) * 32 + (2 * threshold + 1) * 255) / (255 * 32);
    return std::min(level, levels - 1);
}

// Writes MP4 or GIF through one encoder and one muxer. The constructor already writes the file
// header, Write feeds frames, and Finish must run before Commit, because it drains the encoder and
// closes the file.
class AvSink : public Sink {
public:
    AvSink(const std::string& path, OutputKind kind, int width, int height, VideoRate rate,
           std::string* note)
        : temp_(path), kind_(kind), width_(width), height_(height) {
        // FFmpeg opens the file by name below, so the descriptor from mkstemp is not needed; temp_
        // still owns the name and its removal.
        temp_.CloseFd();
        const bool mp4 = kind == OutputKind::kMp4;
        // Adds one pixel to an odd side for MP4, so 641x361 becomes 642x362. 4:2:0 video stores
        // one colour sample per 2x2 block. GIF keeps the size as it is.
        encWidth_ = mp4 ? width + (width & 1) : width;
        encHeight_ = mp4 ? height + (height & 1) : height;
        if (mp4 && (encWidth_ != width || encHeight_ != height)) {
            *note = path + ": H.264 needs an even size, so the " + std::to_string(width) + "x" +
                    std::to_string(height) + " frames are padded to " + std::to_string(encWidth_) +
                    "x" + std::to_string(encHeight_) + " by repeating the last column or row";
        }
        // The muxer reopens its file by name to move the index to the front.
        avformat_alloc_output_context2(&format_, nullptr, mp4 ? "mp4" : "gif", temp_.temp().c_str());
        if (format_ == nullptr) throw ToolError(path + ": FFmpeg has no muxer for it", 1);
        const AVCodec* codec =
            mp4 ? avcodec_find_encoder_by_name("libx264") : avcodec_find_encoder(AV_CODEC_ID_GIF);
        if (codec == nullptr) {
            throw ToolError(path + std::string(": FFmpeg has no ") + (mp4 ? "libx264" : "GIF") +
                            " encoder", 1);
        }
        stream_ = avformat_new_stream(format_, nullptr);
        encoder_ = avcodec_alloc_context3(codec);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (stream_ == nullptr || encoder_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
            throw ToolError("out of memory", 1);
        }
        encoder_->width = encWidth_;
        encoder_->height = encHeight_;
        // One tick is one frame, so Write can simply count pts_ up by one.
        encoder_->time_base = AVRational{rate.den, rate.num};
        encoder_->framerate = AVRational{rate.num, rate.den};
        encoder_->pix_fmt = mp4 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_PAL8;
        if (mp4) {
            // A key frame at least every two seconds: 25 fps gives 50, 30000/1001 gives 59. The
            // lower bound covers slow rates, where 1/4 fps would divide down to 0.
            encoder_->gop_size = std::max(1, 2 * rate.num / rate.den);
            encoder_->colorspace = AVCOL_SPC_SMPTE170M;
            encoder_->color_range = AVCOL_RANGE_MPEG;
            av_opt_set(encoder_->priv_data, "preset", "veryfast", 0);
            av_opt_set(encoder_->priv_data, "crf", "18", 0);
        }
        // MP4 keeps the codec's setup data in the file header instead of the packets. The flag has
        // to be set before avcodec_open2, which produces that data.
        if (format_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int rc = avcodec_open2(encoder_, codec, nullptr);
        if (rc < 0) throw ToolError(path + ": cannot open the encoder: " + AvError(rc), 1);
        avcodec_parameters_from_context(stream_->codecpar, encoder_);
        // This is a request only: avformat_write_header may choose another time base, which is why
        // Send converts the timestamps.
        stream_->time_base = encoder_->time_base;
        stream_->avg_frame_rate = encoder_->framerate;
        rc = avio_open(&format_->pb, temp_.temp().c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) CannotWrite(path, AvError(rc));
        AVDictionary* options = nullptr;
        if (mp4) av_dict_set(&options, "movflags", "+faststart", 0);
        rc = avformat_write_header(format_, &options);
        // Freed before rc is checked, so the dictionary is released on the error path too.
        av_dict_free(&options);
        if (rc < 0) CannotWrite(path, AvError(rc));
        frame_->format = encoder_->pix_fmt;
        frame_->width = encWidth_;
        frame_->height = encHeight_;
        if (av_frame_get_buffer(frame_, 0) < 0) throw ToolError("out of memory", 1);
        if (mp4) {
            scaler_ = sws_getContext(encWidth_, encHeight_, AV_PIX_FMT_BGR24, encWidth_, encHeight_,
                                     AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr,
                                     nullptr, nullptr);
            if (scaler_ == nullptr) throw ToolError("cannot convert to YUV", 1);
            padded_ = Image(encWidth_, encHeight_);
        }
    }

    ~AvSink() override {
        // Runs before temp_ is destroyed, so the file is closed by the time it is unlinked. pb is
        // still open here only when Finish did not get as far as closing it.
        sws_freeContext(scaler_);
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&encoder_);
        if (format_ != nullptr) {
            if (format_->pb != nullptr) avio_closep(&format_->pb);
            avformat_free_context(format_);
        }
    }

    void Write(const Image& image) override {
        // The encoder can keep references to earlier frames, for example while looking ahead;
        // writing into such a buffer would change pictures that are not encoded yet.
        av_frame_make_writable(frame_);
        if (kind_ == OutputKind::kMp4) {
            const Image* src = &image;
            if (encWidth_ != width_ || encHeight_ != height_) {
                // For 641x361, row 361 repeats row 360 and column 641 repeats column 640.
                // Repeating the edge avoids a dark line that colour conversion and compression
                // would smear inwards.
                for (int y = 0; y < encHeight_; ++y) {
                    const uint8_t* from = image.Row(std::min(y, height_ - 1));
                    uint8_t* to = padded_.Row(y);
                    std::memcpy(to, from, static_cast<size_t>(width_) * 3);
                    if (encWidth_ != width_) std::memcpy(to + 3 * width_, from + 3 * (width_ - 1), 3);
                }
                src = &padded_;
            }
            const uint8_t* data[4] = {src->bits.data(), nullptr, nullptr, nullptr};
            const int stride[4] = {src->pitch, 0, 0, 0};
            sws_scale(scaler_, data, stride, 0, encHeight_, frame_->data, frame_->linesize);
        } else {
            // In PAL8 frames the second plane holds 256 ARGB entries. The colour cube uses 6 * 7 *
            // 6 = 252 of them, and the last four stay opaque black.
            uint32_t* palette = reinterpret_cast<uint32_t*>(frame_->data[1]);
            for (int i = 0; i < 256; ++i) palette[i] = 0xFF000000u;
            for (int r = 0; r < kLevelsR; ++r) {
                for (int g = 0; g < kLevelsG; ++g) {
                    for (int b = 0; b < kLevelsB; ++b) {
                        // The index formula must match the one used for the pixels below. White is
                        // (5 * 7 + 6) * 6 + 5 = 251, so each index fits a byte.
                        palette[(r * kLevelsG + g) * kLevelsB + b] =
                            0xFF000000u | static_cast<uint32_t>(r * 255 / (kLevelsR - 1)) << 16 |
                            static_cast<uint32_t>(g * 255 / (kLevelsG - 1)) << 8 |
                            static_cast<uint32_t>(b * 255 / (kLevelsB - 1));
                    }
                }
            }
            for (int y = 0; y < height_; ++y) {
                const uint8_t* src = image.Row(y);
                uint8_t* dst = frame_->data[0] + static_cast<ptrdiff_t>(y) * frame_->linesize[0];
                for (int x = 0; x < width_; ++x) {
                    // The threshold depends only on the pixel's position, so unchanged areas get
                    // the same pattern in each frame and do not flicker.
                    const int t = kBayer[y & 3][x & 3];
                    const int b = DitherLevel(src[3 * x], kLevelsB, t);
                    const int g = DitherLevel(src[3 * x + 1], kLevelsG, t);
                    const int r = DitherLevel(src[3 * x + 2], kLevelsR, t);
                    dst[x] = static_cast<uint8_t>((r * kLevelsG + g) * kLevelsB + b);
                }
            }
        }
        frame_->pts = pts_++;
        Send(frame_);
    }

    void Finish() override {
        // The order is fixed: drain the encoder, then write the trailer, then close. The close is
        // checked because buffered data may reach the disk only then.
        Send(nullptr);
        int rc = av_write_trailer(format_);
        if (rc < 0) CannotWrite(temp_.final(), AvError(rc));
        rc = avio_closep(&format_->pb);
        if (rc < 0) CannotWrite(temp_.final(), AvError(rc));
    }

    void Commit() override { temp_.Commit(); }

private:
    // Hands one frame to the encoder, or the end of the stream when frame is null, and muxes the
    // packets that are ready. There may be none or several per frame, since an encoder can hold
    // frames back.
    void Send(AVFrame* frame) {
        int rc = avcodec_send_frame(encoder_, frame);
        if (rc < 0) throw ToolError(temp_.final() + ": encoding failed: " + AvError(rc), 1);
        while ((rc = avcodec_receive_packet(encoder_, packet_)) == 0) {
            // Converts frame counts to the muxer's units: GIF counts hundredths of a second, so at
            // 25 fps frame 1 gets timestamp 4.
            av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            rc = av_interleaved_write_frame(format_, packet_);
            if (rc < 0) CannotWrite(temp_.final(), AvError(rc));
        }
        // EAGAIN means the encoder wants more input and EOF that it is fully drained; both end the
        // loop normally.
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
            throw ToolError(temp_.final() + ": encoding failed: " + AvError(rc), 1);
        }
    }

    TempFile temp_;
    OutputKind kind_;
    int width_, height_, encWidth_, encHeight_;
    AVFormatContext* format_ = nullptr;
    AVStream* stream_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    Image padded_;
    int64_t pts_ = 0;
};

// The pattern's parts around its one %d / %0Nd.
struct SequencePattern {
    std::string prefix;
    int digits = 0;
    std::string suffix;
    // With four digits, 7 becomes "0007", while 12345 stays "12345": padding widens a number but
    // does not cut it. Zero digits means plain %d.
    std::string Name(int index) const {
        std::string number = std::to_string(index);
        if (static_cast<int>(number.size()) < digits) number.insert(0, digits - number.size(), '0');
        return prefix + number + suffix;
    }
};

// Accepts one %d or %0Nd with N from 1 to 99. "%4d", "%00d" and a second % are refused. *out is
// written only on success.
bool ParseSequencePattern(const std::string& name, SequencePattern* out) {
    const size_t percent = name.find('%');
    if (percent == std::string::npos) return false;
    size_t i = percent + 1;
    int digits = 0;
    if (i < name.size() && name[i] == '0') {
        ++i;
        size_t start = i;
        while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
        if (i == start || i - start > 2) return false;
        digits = std::stoi(name.substr(start, i - start));
        if (digits < 1) return false;
    }
    if (i >= name.size() || name[i] != 'd') return false;
    if (name.find('%', i + 1) != std::string::npos) return false;
    out->prefix = name.substr(0, percent);
    out->digits = digits;
    out->suffix = name.substr(i + 1);
    return true;
}

// Looks at the file name alone, so a dot in a directory name is not taken for an extension.
std::string LowerExtension(const std::string& path) {
    const std::string base = BaseOf(path);
    const size_t dot = base.rfind('.');
    if (dot == std::string::npos) return "";
    std::string ext = base.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Keeps finished frames in a temporary directory until Commit, so a failed run does not mix new
// frames into an older sequence.
class PngSequenceSink : public Sink {
public:
    PngSequenceSink(const std::string& path, int width, int height)
        : path_(path), dir_(DirOf(path)), encoder_(width, height) {
        // The result can be ignored because OpenSink has already had KindOfOutput check the same
        // pattern.
        ParseSequencePattern(BaseOf(path), &pattern_);
        CheckDestination(path);
        // Created inside the destination directory, so Commit can move frames with a plain rename
        // on one file system.
        std::string temp = dir_ + "/.qv-frames-XXXXXX";
        if (mkdtemp(temp.data()) == nullptr) CannotWrite(path, std::strerror(errno));
        tempDir_ = temp;
        g_tempDirs.push_back(tempDir_);
    }
    ~PngSequenceSink() override {
        // After a full Commit names_ is empty and just the directory remains to be removed.
        // Otherwise the frames go first, since rmdir works only on an empty directory.
        for (const std::string& name : names_) {
            const std::string temp = tempDir_ + "/" + name;
            if (unlink(temp.c_str()) == 0) Forget(&g_tempFiles, temp);
        }
        if (rmdir(tempDir_.c_str()) == 0) Forget(&g_tempDirs, tempDir_);
    }
    void Write(const Image& image) override {
        // The number of frames written so far is the next index, so file names start at 0.
        const std::string name = pattern_.Name(static_cast<int>(names_.size()));
        const std::string temp = tempDir_ + "/" + name;
        const std::vector<uint8_t> bytes = encoder_.Encode(image);
        // Both lists are updated before the file is created, so a frame that fails halfway is
        // still found by the destructor and by RemoveTemporaries.
        names_.push_back(name);
        g_tempFiles.push_back(temp);
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, g_fileMode);
        if (fd < 0) CannotWrite(path_, std::strerror(errno));
        const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        const int saved = errno;
        if (close(fd) != 0 || !ok) CannotWrite(path_, std::strerror(saved));
    }
    void Finish() override {}
    // Moves the frames one at a time, replacing files of the same name. Each is forgotten once
    // moved, so a later cleanup does not look for it.
    void Commit() override {
        for (const std::string& name : names_) {
            const std::string temp = tempDir_ + "/" + name;
            if (rename(temp.c_str(), (dir_ + "/" + name).c_str()) != 0) {
                CannotWrite(dir_ + "/" + name, std::strerror(errno));
            }
            Forget(&g_tempFiles, temp);
        }
        names_.clear();
    }

private:
    std::string path_, dir_, tempDir_;
    SequencePattern pattern_;
    PngEncoder encoder_;
    std::vector<std::string> names_;
};

class RawSink : public Sink {
public:
    explicit RawSink(const std::string& path) : temp_(path) {}
    void Write(const Image& image) override {
        for (int y = 0; y < image.height; ++y) {
            // Writes width * 3 bytes per row instead of the whole pitch, so padding at the end of
            // a row stays out of the dump.
            temp_.WriteBytes(image.Row(y), static_cast<size_t>(image.width) * 3);
        }
    }
    void Finish() override {
        // Forces the data to disk so that delayed write errors appear before the rename. EINVAL
        // means the file cannot be synced and is tolerated.
        if (fsync(temp_.fd()) != 0 && errno != EINVAL) CannotWrite(temp_.final(), std::strerror(errno));
    }
    void Commit() override { temp_.Commit(); }

private:
    TempFile temp_;
};

class PngFileSink : public Sink {
public:
    explicit PngFileSink(const std::string& path) : temp_(path) {}
    void Write(const Image& image) override {
        // The sink is opened before the sheet's size is known, so the encoder is made here from
        // the image itself. It expects a single Write per file.
        PngEncoder encoder(image.width, image.height);
        const std::vector<uint8_t> bytes = encoder.Encode(image);
        temp_.WriteBytes(bytes.data(), bytes.size());
    }
    void Finish() override {}
    void Commit() override { temp_.Commit(); }

private:
    TempFile temp_;
};

void OnSignal(int sig) {
    RemoveTemporaries();
    // Restoring the default action and raising the signal again ends the process by that signal,
    // so a calling shell sees an interruption and not a normal exit.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void RemoveTemporaries() {
    // Files go before directories because rmdir needs them empty. Errors are ignored: a name may
    // already be gone.
    for (const std::string& f : g_tempFiles) unlink(f.c_str());
    for (const std::string& d : g_tempDirs) rmdir(d.c_str());
}

void InstallCleanup() {
    // The umask can be read only by setting it, so it is put back at once. A mask of 022 gives
    // mode 0644.
    const mode_t mask = umask(0);
    umask(mask);
    g_fileMode = 0666 & ~mask;
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    signal(SIGHUP, OnSignal);
}

OutputKind KindOfOutput(const std::string& path) {
    const std::string ext = LowerExtension(path);
    if (ext == ".mp4") return OutputKind::kMp4;
    if (ext == ".gif") return OutputKind::kGif;
    if (ext == ".png") {
        SequencePattern pattern;
        // Only the file name is expanded, so a % in the directory part is refused instead of being
        // used literally.
        if (DirOf(path).find('%') != std::string::npos || !ParseSequencePattern(BaseOf(path), &pattern)) {
            throw ToolError("--output " + path +
                            ": a .png output is a frame sequence and needs exactly one %d or %0Nd "
                            "in the file name and no other % (e.g. frames/%04d.png)");
        }
        return OutputKind::kPngSequence;
    }
    throw ToolError("--output " + path + ": unknown kind of output; use .mp4, .gif or a .png "
                    "pattern such as frames/%04d.png");
}

std::unique_ptr<Sink> OpenSink(const std::string& path, int width, int height, VideoRate rate,
                               std::string* note) {
    // Checks the name again, so this function also throws for an unknown kind. note is set only
    // when MP4 frames have to be padded.
    const OutputKind kind = KindOfOutput(path);
    if (kind == OutputKind::kPngSequence) return std::make_unique<PngSequenceSink>(path, width, height);
    return std::make_unique<AvSink>(path, kind, width, height, rate, note);
}

std::unique_ptr<Sink> OpenRawSink(const std::string& path) { return std::make_unique<RawSink>(path); }

std::unique_ptr<Sink> OpenPngFile(const std::string& path) { return std::make_unique<PngFileSink>(path); }

// Area averaging takes all covered source pixels into account, which keeps thin lines visible in
// small pictures. Both images stay BGR, and each passes its own pitch as the stride.
Image Shrink(const Image& image, int width, int height) {
    Image out(width, height);
    SwsContext* context = sws_getContext(image.width, image.height, AV_PIX_FMT_BGR24, width, height,
                                         AV_PIX_FMT_BGR24, SWS_AREA, nullptr, nullptr, nullptr);
    if (context == nullptr) throw ToolError("cannot scale the contact sheet's pictures", 1);
    const uint8_t* src[4] = {image.bits.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {image.pitch, 0, 0, 0};
    uint8_t* dst[4] = {out.bits.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {out.pitch, 0, 0, 0};
    sws_scale(context, src, srcStride, 0, image.height, dst, dstStride);
    sws_freeContext(context);
    return out;
}

}  // namespace preview
