/*
 * Spawns an executable, waits for it and returns its exit code, and decodes the first frame of a
 * GIF into packed RGB bytes for checking single pixels. The two halves share no state: a test runs
 * the program first, then passes an output path to readGif and checks ok before it reads pixels.
 */
#pragma once

// Runs the real program and reads the GIF files it writes.

#include <fcntl.h>
#include <gif_lib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/TestSupport.h"

extern char** environ;

inline const std::string e2eData = std::string(QM_TEST_DATA_DIR) + "/e2e/";

// The exit status of program with these arguments; standard output goes to /dev/null, standard error to
// errPath (to /dev/null when it is empty).
inline int runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& errPath = "") {
    std::vector<char*> argv;
    // The casts only satisfy posix_spawn's signature. The pointers borrow from program and args,
    // which must stay unchanged until the spawn returns.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errPath.empty())
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    // No PATH search is done, so program must be a path. Failure comes back as the return value.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by a signal gives -1, which no real exit code (0 to 255) can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct GifImage {
    int width = 0, height = 0;
    int colours = 0; // entries of the colour table
    std::vector<uint8_t> rgb;
    bool ok = false;

    // r, g, b of a pixel.
    uint32_t at(int x, int y) const {
        // Coordinates are not range-checked. In a 200-pixel-wide image, at(10, 50) starts at byte
        // (50 * 200 + 10) * 3 = 30030.
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
    }
};

inline GifImage readGif(const std::string& path) {
    GifImage image;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return image;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& frame = gif->SavedImages[0];
        // A frame's own colour table takes precedence over the file's global one.
        const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
        image.width = gif->SWidth;
        image.height = gif->SHeight;
        // The loop indexes the frame's raster by screen size, so a smaller frame would be read
        // past its end; such files leave ok false.
        if (map && frame.ImageDesc.Width == image.width && frame.ImageDesc.Height == image.height) {
            image.colours = map->ColorCount;
            image.rgb.resize(size_t(image.width) * size_t(image.height) * 3);
            for (size_t i = 0; i < size_t(image.width) * size_t(image.height); ++i) {
                const GifColorType c = map->Colors[frame.RasterBits[i] % map->ColorCount];
                image.rgb[i * 3] = c.Red;
                image.rgb[i * 3 + 1] = c.Green;
                image.rgb[i * 3 + 2] = c.Blue;
            }
            image.ok = true;
        }
    }
    DGifCloseFile(gif, &error);
    return image;
}
