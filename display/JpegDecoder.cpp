#include "JpegDecoder.h"

#include <array>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
// after jpeglib.h, which it needs
#include <jerror.h>

#include "RowResampler.h"

// libjpeg reports a fatal error by calling back, and the callback cannot return: it jumps back
// to the call into libjpeg that failed. Every such call is made from a small function below
// that sets the jump first and holds nothing that a jump would leave undestroyed.

namespace display {

namespace {

// 0xffRRGGBB in memory, QImage::Format_RGB32's layout; libjpeg-turbo writes 0xff as the X.
constexpr J_COLOR_SPACE kRgb32 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;

// The file is read in pieces as the decoder goes, never held whole.
constexpr int kReadBytes = 64 * 1024;

} // namespace

struct JpegDecoder::State {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    bool created = false;
    bool calledOffSeen = false;
    char message[JMSG_LENGTH_MAX] = {};
    QIODevice* device = nullptr;
    const std::function<bool()>* calledOff = nullptr;
    std::array<JOCTET, kReadBytes> buffer{};

    // Here, not in the decoder's destructor: a header that fails to read ends the decoder's
    // making, and its destructor then never runs.
    ~State() {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

namespace {

using State = JpegDecoder::State;

State* stateOf(j_common_ptr cinfo) {
    return static_cast<State*>(cinfo->client_data);
}

[[noreturn]] void onError(j_common_ptr cinfo) {
    State* s = stateOf(cinfo);
    (*cinfo->err->format_message)(cinfo, s->message);
    std::longjmp(s->jump, 1);
}

// Warnings (corrupt data, a file cut short) are how a damaged picture decodes as far as it
// goes: they are not errors, and nothing is printed.
void onMessage(j_common_ptr cinfo, int level) {
    if (level < 0)
        ++cinfo->err->num_warnings;
}

// Called by libjpeg between rows of blocks, also while a progressive file's scans are read in.
void onProgress(j_common_ptr cinfo) {
    State* s = stateOf(cinfo);
    bool stop = false;
    try {
        stop = s->calledOff && (*s->calledOff)();
    } catch (...) {
        stop = true;
    }
    if (stop) {
        s->calledOffSeen = true;
        std::longjmp(s->jump, 1);
    }
}

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr cinfo) {
    State* s = stateOf(reinterpret_cast<j_common_ptr>(cinfo));
    qint64 got = 0;
    try {
        got = s->device->read(reinterpret_cast<char*>(s->buffer.data()), kReadBytes);
    } catch (...) {
        got = -1;
    }
    if (got <= 0) {
        // The end of the file before the end of the picture: an end marker stands in, and
        // libjpeg fills what is missing, warning once.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        s->buffer[0] = 0xFF;
        s->buffer[1] = JPEG_EOI;
        got = 2;
    }
    s->source.next_input_byte = s->buffer.data();
    s->source.bytes_in_buffer = size_t(got);
    return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* src = cinfo->src;
    while (count > long(src->bytes_in_buffer)) {
        count -= long(src->bytes_in_buffer);
        fillInput(cinfo);
    }
    if (count > 0) {
        src->next_input_byte += count;
        src->bytes_in_buffer -= size_t(count);
    }
}

bool readHeader(State* s) {
    if (setjmp(s->jump))
        return false;
    jpeg_create_decompress(&s->cinfo);
    s->created = true;
    s->cinfo.client_data = s;
    s->source.init_source = initSource;
    s->source.fill_input_buffer = fillInput;
    s->source.skip_input_data = skipInput;
    s->source.resync_to_restart = jpeg_resync_to_restart;
    s->source.term_source = termSource;
    s->cinfo.src = &s->source;
    // A colour profile is an APP2 marker, possibly several.
    jpeg_save_markers(&s->cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&s->cinfo, TRUE);
    return true;
}

bool readProfile(State* s, QByteArray& profile) {
    if (setjmp(s->jump))
        return false;
    JOCTET* data = nullptr;
    unsigned int length = 0;
    if (jpeg_read_icc_profile(&s->cinfo, &data, &length) && data) {
        profile = QByteArray(reinterpret_cast<const char*>(data), qsizetype(length));
        std::free(data);
    }
    return true;
}

bool startDecompress(State* s) {
    if (setjmp(s->jump))
        return false;
    jpeg_start_decompress(&s->cinfo);
    return true;
}

// Some rows into `rows`; how many in `got`.
bool readRows(State* s, JSAMPROW* rows, int count, int& got) {
    if (setjmp(s->jump))
        return false;
    got = int(jpeg_read_scanlines(&s->cinfo, rows, JDIMENSION(count)));
    return true;
}

// Adobe's CMYK as libjpeg gives it (inverted, as Photoshop writes it) to 0xffRRGGBB, in place.
void cmykToRgb32(uchar* row, int width) {
    QRgb* out = reinterpret_cast<QRgb*>(row);
    for (int x = 0; x < width; ++x) {
        const uchar* in = row + 4 * x;
        const int k = in[3];
        out[x] = qRgb(k * in[0] / 255, k * in[1] / 255, k * in[2] / 255);
    }
}

} // namespace

bool startsLikeJpeg(QIODevice& device) {
    const QByteArray head = device.peek(3);
    return head.size() == 3 && uchar(head[0]) == 0xFF && uchar(head[1]) == 0xD8 &&
           uchar(head[2]) == 0xFF;
}

JpegDecoder::JpegDecoder(QIODevice& device, const QString& name) : d(std::make_unique<State>()) {
    d->device = &device;
    d->cinfo.err = jpeg_std_error(&d->errors);
    d->errors.error_exit = onError;
    d->errors.emit_message = onMessage;
    if (!readHeader(d.get()))
        throw platform::RuntimeError(
            QStringLiteral("cannot decode %1: %2").arg(name, QString::fromLatin1(d->message)));
}

JpegDecoder::~JpegDecoder() = default;

QSize JpegDecoder::size() const {
    return QSize(int(d->cinfo.image_width), int(d->cinfo.image_height));
}

bool JpegDecoder::isProgressive() const {
    return d->cinfo.progressive_mode;
}

QColorSpace JpegDecoder::colourSpace() {
    QByteArray profile;
    if (!readProfile(d.get(), profile) || profile.isEmpty())
        return {};
    return QColorSpace::fromIccProfile(profile);
}

int JpegDecoder::eighthsFor(QSize picture, QSize requested) {
    const QSize box = requested.expandedTo(QSize(1, 1));
    const int fits = qMin(picture.width() / box.width(), picture.height() / box.height());
    return fits >= 8 ? 1 : fits >= 4 ? 2 : fits >= 2 ? 4 : 8;
}

QImage JpegDecoder::read(QSize requested, const std::function<bool()>& calledOff, Fit fit) {
    State* s = d.get();
    const auto fail = [s] {
        if (s->calledOffSeen)
            throw DecodeCalledOff();
        throw platform::RuntimeError(QStringLiteral("cannot decode: ") +
                                     QString::fromLatin1(s->message));
    };
    s->calledOff = calledOff ? &calledOff : nullptr;
    s->progress.progress_monitor = onProgress;
    s->cinfo.progress = &s->progress;

    const QSize box = requested.expandedTo(QSize(1, 1));
    QByteArray profile;
    if (!readProfile(s, profile))
        fail();
    s->cinfo.scale_num = 1;
    s->cinfo.scale_denom = 8 / eighthsFor(size(), box);
    const bool cmyk = s->cinfo.num_components == 4;
    s->cinfo.out_color_space = cmyk ? JCS_CMYK : kRgb32;
    if (!startDecompress(s))
        fail();

    const QSize decoded(int(s->cinfo.output_width), int(s->cinfo.output_height));
    const auto stopIfCalledOff = [&] {
        if (calledOff && calledOff())
            throw DecodeCalledOff();
    };
    QImage picture;
    const bool covers = decoded.width() >= box.width() && decoded.height() >= box.height();
    if (covers && fit == Fit::Exact) {
        // Rows shrunk into the box as they come: the decoded picture is never held whole.
        RowResampler resampler(decoded, box);
        const int band = qMax(1, s->cinfo.rec_outbuf_height);
        std::vector<uchar> rows(size_t(band) * size_t(decoded.width()) * 4);
        std::vector<JSAMPROW> pointers(static_cast<size_t>(band));
        for (int i = 0; i < band; ++i)
            pointers[size_t(i)] = rows.data() + size_t(i) * size_t(decoded.width()) * 4;
        while (s->cinfo.output_scanline < s->cinfo.output_height) {
            stopIfCalledOff();
            int got = 0;
            if (!readRows(s, pointers.data(), band, got))
                fail();
            if (got <= 0)
                break;
            for (int i = 0; i < got; ++i) {
                if (cmyk)
                    cmykToRgb32(pointers[size_t(i)], decoded.width());
                resampler.addRow(pointers[size_t(i)]);
            }
        }
        picture = resampler.picture();
    } else {
        // Decoded whole, at the decoder's scale: to be fitted later, or smaller than its box
        // and enlarged now.
        QImage whole(decoded, QImage::Format_RGB32);
        if (whole.isNull())
            throw platform::RuntimeError(QStringLiteral("out of memory for a picture"));
        whole.fill(Qt::black);
        while (s->cinfo.output_scanline < s->cinfo.output_height) {
            stopIfCalledOff();
            const int y = int(s->cinfo.output_scanline);
            JSAMPROW row = whole.scanLine(y);
            int got = 0;
            if (!readRows(s, &row, 1, got))
                fail();
            if (got <= 0)
                break;
            if (cmyk)
                cmykToRgb32(row, decoded.width());
        }
        picture = fit == Fit::Cover && covers
                      ? whole
                      : whole.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (picture.isNull())
            throw platform::RuntimeError(QStringLiteral("out of memory for a picture"));
        if (picture.format() != QImage::Format_RGB32)
            picture = picture.convertToFormat(QImage::Format_RGB32);
    }
    // The rest of the file (markers after the picture) is not needed.
    jpeg_abort_decompress(&s->cinfo);
    if (!profile.isEmpty())
        picture.setColorSpace(QColorSpace::fromIccProfile(profile));
    return picture;
}

} // namespace display
