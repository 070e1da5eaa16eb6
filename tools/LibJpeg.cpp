/*
 * Encodes a QImage into a JPEG held in memory, and decodes such bytes into an RGB32 image scaled
 * by eighths, both through libjpeg. Each function replaces the library's error exit with a longjmp
 * back to a setjmp point in that same function. On any library error, it destroys the libjpeg
 * object and returns an empty result; the encoder also frees the output buffer first.
 */
#include "LibJpeg.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

// libjpeg's default error handler ends the process; this one jumps back to the caller.
struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

// Installed as error_exit. The cast holds because manager is the first member of ErrorJump, so
// info->err points at the whole struct.
void jumpBack(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->back, 1);
}

// Replaces emit_message, so warnings about damaged data print nothing.
void silent(j_common_ptr, int) {}

} // namespace

QByteArray encodeWithLibjpeg(const QImage& source, const LibJpegEncoding& e) {
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info;
    ErrorJump error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jumpBack;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<uchar> grey;
    if (setjmp(error.back)) {
        jpeg_destroy_compress(&info);
        free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(image.height());
    // Greyscale encoding feeds one byte per pixel, produced for each row by the loop below.
    info.input_components = e.grey ? 1 : 3;
    info.in_color_space = e.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    // TRUE keeps the quantisation values within the baseline 8-bit range.
    jpeg_set_quality(&info, e.quality, TRUE);
    if (!e.grey) {
        // These are set after jpeg_set_defaults, which would otherwise overwrite the luma sampling
        // factors.
        info.comp_info[0].h_samp_factor = e.lumaH;
        info.comp_info[0].v_samp_factor = e.lumaV;
    }
    info.restart_interval = unsigned(e.restartInterval);
    info.arith_code = e.arithmetic ? TRUE : FALSE;
    if (e.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    if (e.grey)
        grey.resize(size_t(image.width()));
    while (info.next_scanline < info.image_height) {
        const uchar* rgb = image.constScanLine(int(info.next_scanline));
        JSAMPROW row = const_cast<JSAMPROW>(rgb);
        if (e.grey) {
            for (int x = 0; x < image.width(); ++x)
                grey[size_t(x)] = uchar(qGray(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]));
            row = grey.data();
        }
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    free(buffer);
    return bytes;
}

QImage decodeWithLibjpeg(const uchar* data, qsizetype size, int eighths) {
    jpeg_decompress_struct info;
    ErrorJump error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jumpBack;
    error.manager.emit_message = silent;
    QImage image;
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // The output size is the picture's size times eighths/8, so 4 gives half the width and half
    // the height.
    info.scale_num = unsigned(eighths);
    info.scale_denom = 8;
    // CMYK and YCCK pictures are refused with an empty image rather than converted.
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    info.out_color_space = JCS_EXT_BGRX; // QImage's RGB32 in memory on little-endian machines
    jpeg_start_decompress(&info);
    image = QImage(int(info.output_width), int(info.output_height), QImage::Format_RGB32);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}
