// SPDX-License-Identifier: BSD-2-Clause
// Where collate finds its image, and the hand-off of an image of another architecture.
//
// Each firmware host runs images of its own architecture only: collate is the IA-32 one,
// collate-x64 the x64 one and collate-aa64 the AArch64 one, side by side; on a machine of
// another architecture collate-aa64 runs under qemu-aarch64. The image file is read once: an
// image of another architecture is handed to the sibling host as those same bytes, in a
// sealed memory file, never as a path to read again, and a host handed bytes it cannot run
// refuses rather than handing them back.
#ifndef COLLATE_HAND_OFF_H
#define COLLATE_HAND_OFF_H

#include <cstdint>
#include <string>
#include <vector>

#include "Options.h"

// The default image, in PREFIX/share/english-collation/ beside PREFIX/bin/collate.
std::string DefaultImage();

// Runs the sibling host on File, with the arguments collate was given; returns only to end
// the run with a message (exit 2 when the sibling cannot be run, 3 when it or the emulator it
// needs is missing).
[[noreturn]] void HandOn(uint16_t Machine, const std::vector<uint8_t> &File, int argc, char **argv,
                         const Options &O, const std::string &ImageName);

#endif
