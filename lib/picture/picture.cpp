/*
 * Opens picture files and tells their format from the opening bytes. It checks the file size and
 * declared size against the limits, then hands decoding to the matching FormatReader in kReaders.
 * open_picture runs open_regular, probe_picture and image_size_acceptable in that order on one
 * stream, then rewinds it, so decode_image decodes exactly the stream it checked. probe_image_size
 * and picture_file_problem reuse the same steps for callers wanting only the size or the reason.
 * decode_picture supplies a generic error when a reader returns neither an image nor an error.
 */
#include "picture/picture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "picture/decoder.hpp"

namespace tarnwick {

namespace {

// In the order their signatures are tried; TGA, which has none, comes last.
const FormatReader* const kReaders[] = {&png_reader, &jpeg_reader, &bmp_reader,
                                        &gif_reader, &webp_reader, &tiff_reader,
                                        &qoi_reader, &pnm_reader,  &tga_reader};

const FormatReader& reader_for(PictureFormat format) {
    // A linear search: kReaders holds one reader for each of the nine PictureFormat values.
    for (const FormatReader* reader : kReaders) {
        if (reader->format == format) {
            return *reader;
        }
    }
    return png_reader;  // unreachable: every format has its reader
}

// Opens a regular file for reading without ever blocking: O_NONBLOCK keeps a
// FIFO from waiting for a writer, and anything but a regular file is refused
// after the open. Sets `problem` when it returns nothing.
FilePtr open_regular(const std::string& path, long long& size, std::string& problem) {
    // O_CLOEXEC keeps the descriptor out of processes started through exec.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = S_ISDIR(st.st_mode) ? "Is a directory" : "not a regular file";
        ::close(fd);
        return nullptr;
    }
    // Reads of a regular file never block; clear the flag all the same so the
    // stream behaves as an ordinary one.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // When fdopen succeeds, the FILE owns fd and closes it; on failure the descriptor is closed
    // here instead.
    FilePtr f(::fdopen(fd, "rb"));
    if (!f) {
        problem = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // The size comes from fstat, so open_picture can apply the file-size limit without reading
    // anything.
    size = static_cast<long long>(st.st_size);
    return f;
}

}  // namespace

const char* format_name(PictureFormat format) {
    return reader_for(format).name;
}

std::string accepted_formats_text() {
    return "PNG, JPEG, BMP, GIF, WebP, TIFF, TGA, QOI or PNM";
}

bool has_tga_name(const std::string& path) {
    if (path.size() < 4) {
        return false;
    }
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) {
        // Only ASCII letters are lowered, so "PHOTO.TGA" matches but other encodings of the name
        // do not.
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return ext == ".tga";
}

std::optional<PictureHeader> probe_picture(std::FILE* f, bool tga_name, std::string* refusal) {
    const long start = std::ftell(f);
    Signature sig;
    sig.tga_name = tga_name;
    // For a short file, got can be smaller than the buffer. Each matches() test checks got, as
    // is_png requires all 8 bytes.
    sig.got = std::fread(sig.bytes, 1, sizeof sig.bytes, f);
    for (const FormatReader* reader : kReaders) {
        // The first reader whose signature matches decides the result, even when its probe then
        // fails, so the order of kReaders matters.
        if (!reader->matches(sig)) {
            continue;
        }
        // The seek is relative to where the stream stood on entry. For example, PNG's probe_from
        // of 8 skips its signature, so probe_png reads the IHDR next.
        if (std::fseek(f, start + reader->probe_from, SEEK_SET) != 0) {
            return std::nullopt;
        }
        std::string refused;
        const std::optional<Size> size = reader->probe(f, refused);
        if (!size && refusal != nullptr) {
            *refusal = refused;
        }
        return size ? std::optional<PictureHeader>(PictureHeader{reader->format, *size})
                    : std::nullopt;
    }
    return std::nullopt;
}

PictureOpen open_picture(const std::string& path) {
    PictureOpen out;
    long long size = 0;
    out.file = open_regular(path, size, out.problem);
    if (!out.file) {
        return out;
    }
    // The file size is refused before any header byte is read.
    if (size > kMaxImageFileBytes) {
        out.file.reset();
        out.problem = "the file is " + std::to_string(size) + " bytes, beyond the limit of " +
                      std::to_string(kMaxImageFileBytes);
        return out;
    }
    std::string refusal;
    const auto header = probe_picture(out.file.get(), has_tga_name(path), &refusal);
    if (!header) {
        out.file.reset();
        // A reader's own refusal, such as an unsupported variety, is preferred over the generic
        // message.
        out.problem = !refusal.empty()
                          ? refusal
                          : "not a picture in an accepted format (" + accepted_formats_text() +
                                "), or its header is damaged";
        return out;
    }
    if (!image_size_acceptable(header->size)) {
        out.file.reset();
        // Name the limit that was passed: a 20000x20000 picture is within
        // the limit per side and beyond the one in all.
        const Size s = header->size;
        if (s.w <= 0 || s.h <= 0) {
            out.problem = "the picture declares " + size_text(s) + " pixels, an empty picture";
        } else if (s.w > kMaxImageDimension || s.h > kMaxImageDimension) {
            out.problem = "the picture declares " + size_text(s) + " pixels, beyond the limit of " +
                          std::to_string(kMaxImageDimension) + " pixels per side";
        } else {
            // For example, 10000x9000 is within 20000 per side but gives "90 million in all,
            // beyond the limit of 80 million pixels in all".
            out.problem = "the picture declares " + size_text(s) + " pixels, " +
                          std::to_string(static_cast<long long>(s.w) * s.h / 1000000) +
                          " million in all, beyond the limit of " +
                          std::to_string(kMaxImagePixels / 1000000) + " million pixels in all";
        }
        return out;
    }
    // Probing left the stream wherever the reader stopped, and the decoders read from the current
    // position.
    std::rewind(out.file.get());
    out.header = *header;
    return out;
}

std::optional<Size> probe_image_size(const std::string& path) {
    long long size = 0;
    std::string problem;
    const FilePtr f = open_regular(path, size, problem);
    if (!f) {
        return std::nullopt;
    }
    // No refusal pointer is passed and no size limit is applied, so an oversized declared size is
    // still returned.
    const auto header = probe_picture(f.get(), has_tga_name(path));
    return header ? std::optional<Size>(header->size) : std::nullopt;
}

bool image_size_acceptable(Size s) {
    // The per-side test comes first; 20000x20000 passes it but fails the total, at 400 million
    // pixels.
    return s.w > 0 && s.h > 0 && s.w <= kMaxImageDimension && s.h <= kMaxImageDimension &&
           static_cast<long long>(s.w) * s.h <= kMaxImagePixels;
}

std::optional<std::string> picture_file_problem(const std::string& path) {
    PictureOpen opened = open_picture(path);
    if (!opened.file) {
        return opened.problem;
    }
    return std::nullopt;
}

ImageDecode decode_image(const std::string& path, std::optional<Size> scale,
                         const DecodeCancel* cancel) {
    PictureOpen opened = open_picture(path);
    if (!opened.file) {
        ImageDecode result;
        result.error = opened.problem;
        return result;
    }
    return decode_picture(opened.file.get(), opened.header.format, scale, cancel);
}

ImageDecode decode_picture(std::FILE* file, PictureFormat format, std::optional<Size> scale,
                           const DecodeCancel* cancel) {
    ImageDecode result = reader_for(format).decode(file, scale, cancel);
    // Readers set the error on most failures; this covers one that returns nothing without saying
    // why.
    if (!result.image && result.error.empty()) {
        result.error = "the picture could not be decoded";
    }
    return result;
}

}  // namespace tarnwick
