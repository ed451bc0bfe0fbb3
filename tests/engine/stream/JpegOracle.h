#pragma once

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// libjpeg-turbo as a test oracle: writes JPEG files of every kind its encoder makes, transcodes their
// coefficients under other scan scripts, and decodes them with its exact integer transform.
namespace jpegtest {

// A failure inside libjpeg jumps back here instead of ending the process; the caller gets "".
struct ErrorTrap {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    static void fail(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->back, 1); }
    static void quiet(j_common_ptr, int) {}
    jpeg_error_mgr* install() {
        jpeg_std_error(&manager);
        manager.error_exit = fail;
        manager.emit_message = quiet;
        return &manager;
    }
};

// How the samples are coded: the colour space of the file and each component's sampling factors.
struct Coding {
    J_COLOR_SPACE space;  // JCS_GRAYSCALE, JCS_YCbCr, JCS_RGB, JCS_YCCK or JCS_CMYK
    int h[4] = {1, 1, 1, 1}, v[4] = {1, 1, 1, 1};
    int quality = 90;
};

inline int componentsOf(J_COLOR_SPACE space) {
    return space == JCS_GRAYSCALE ? 1 : (space == JCS_YCCK || space == JCS_CMYK) ? 4 : 3;
}

// Baseline JPEG of pixels (componentsOf(coding.space) bytes each: grey, RGB or CMYK).
inline std::string encode(const std::string& pixels, int width, int height, const Coding& coding) {
    jpeg_compress_struct info;
    ErrorTrap trap;
    info.err = trap.install();
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(trap.back)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return "";
    }
    jpeg_mem_dest(&info, &buffer, &size);
    const int channels = componentsOf(coding.space);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = channels;
    info.in_color_space = channels == 1 ? JCS_GRAYSCALE : channels == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, coding.space);
    jpeg_set_quality(&info, coding.quality, TRUE);
    for (int c = 0; c < channels; ++c) {
        info.comp_info[c].h_samp_factor = coding.h[c];
        info.comp_info[c].v_samp_factor = coding.v[c];
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<char*>(pixels.data())) +
                       size_t(info.next_scanline) * size_t(width) * size_t(channels);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return out;
}

// One scan of a script: its components (frame positions), band Ss..Se and successive approximation.
struct Scan {
    std::vector<int> components;
    int ss, se, ah, al;
};

// Where restart markers go: every `interval` MCUs, or every `rows` MCU rows; 0 and 0 for none.
struct Restarts {
    unsigned interval = 0;
    int rows = 0;
};

// The same coefficients in another file: progressive under script (libjpeg's own default script when
// simpleProgression; a sequential file when neither is given), with restarts.
inline std::string transcode(const std::string& jpeg, bool simpleProgression, const std::vector<Scan>& script,
                             Restarts restarts) {
    jpeg_decompress_struct source;
    jpeg_compress_struct target;
    ErrorTrap trap;
    source.err = trap.install();
    target.err = source.err;
    jpeg_create_decompress(&source);
    jpeg_create_compress(&target);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<jpeg_scan_info> scans;
    if (setjmp(trap.back)) {
        jpeg_destroy_compress(&target);
        jpeg_destroy_decompress(&source);
        std::free(buffer);
        return "";
    }
    jpeg_mem_src(&source, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&source, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&source);
    jpeg_copy_critical_parameters(&source, &target);
    jpeg_mem_dest(&target, &buffer, &size);
    if (simpleProgression) {
        jpeg_simple_progression(&target);
    } else if (!script.empty()) {
        for (const Scan& scan : script) {
            jpeg_scan_info info{};
            info.comps_in_scan = int(scan.components.size());
            for (size_t i = 0; i < scan.components.size(); ++i) info.component_index[i] = scan.components[i];
            info.Ss = scan.ss;
            info.Se = scan.se;
            info.Ah = scan.ah;
            info.Al = scan.al;
            scans.push_back(info);
        }
        target.scan_info = scans.data();
        target.num_scans = int(scans.size());
    }
    target.restart_interval = restarts.interval;
    target.restart_in_rows = restarts.rows;
    jpeg_write_coefficients(&target, coefficients);
    jpeg_finish_compress(&target);
    jpeg_finish_decompress(&source);
    jpeg_destroy_compress(&target);
    jpeg_destroy_decompress(&source);
    std::string out(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return out;
}

// The samples as libjpeg's exact integer transform gives them, chroma replicated rather than
// interpolated, in the colour space the DCT filter delivers (RGB for YCbCr, CMYK for YCCK).
inline std::string decode(const std::string& jpeg) {
    jpeg_decompress_struct info;
    ErrorTrap trap;
    info.err = trap.install();
    jpeg_create_decompress(&info);
    std::string out;
    if (setjmp(trap.back)) {
        jpeg_destroy_decompress(&info);
        return "";
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&info, TRUE);
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    const size_t rowBytes = size_t(info.output_width) * size_t(info.output_components);
    out.resize(rowBytes * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(out.data()) + rowBytes * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

}  // namespace jpegtest
