// The player behind every option: one loop over one state record, whose mode
// says what it does: the controls of -i on or off, the views and the curve
// panel of --compare, the pace of -r. Without any option main plays the file
// itself, as the plain FILE HEIGHT WIDTH viewer.
#ifndef VIEWER_PLAYER_H_
#define VIEWER_PLAYER_H_

#include <memory>

#include "byte_stream.h"
#include "command_line.h"
#include "interactive.h"

namespace viewer {

// Adds the part of a width x height picture (`channels` bytes a pixel: 1
// gray, 3 RGB; rows packed) that the zoom shows, `factor` plot units a pixel,
// its bottom edge at plot y `bottom`: what every step of the player draws.
void addZoomedPicture(const unsigned char* pixels, int channels, int width, int height,
                      const Zoom& zoom, float bottom);

// Plots the arguments' video, or the comparison of FILE with REF, until Quit
// or the window closes; returns the exit status. Refusals that need no
// window come before it opens. fileStream: FILE's stream, when the command
// line opened it.
int runPlayer(const ViewerArguments& arguments,
              std::unique_ptr<frames::ByteStream> fileStream = nullptr);

}  // namespace viewer

#endif  // VIEWER_PLAYER_H_
