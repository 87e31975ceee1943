// Standard input, output and error that a caller started closed (`<&-`,
// `>&-`) would otherwise be taken by the first descriptors the process makes:
// a pipe or a file would then receive what the program prints, or a signal
// pipe its trace. Network daemons guard against it the same way.
#ifndef COMMON_STANDARD_DESCRIPTORS_H_
#define COMMON_STANDARD_DESCRIPTORS_H_

namespace common {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (read-only
// for 0, write-only for 1 and 2), so that no later descriptor lands there.
// Call it before the process makes any descriptor. False when one could not
// be opened; the descriptors that could are left open.
bool openClosedStandardDescriptors();

// A descriptor equal to fd but above the standard ones: fd itself when it is
// above 2, else a close-on-exec duplicate of it, fd being closed. -1 (fd
// closed) when no duplicate can be made.
int aboveStandardDescriptors(int fd);

}  // namespace common

#endif  // COMMON_STANDARD_DESCRIPTORS_H_
