// The bridge between the kernel-mode side of LUMENO.sys (DriverEntry.cpp, which sees only the
// DDK headers) and the C++ side (the virtual camera and the driver contract), so that the
// DDK's declarations and the C++ library's never meet in one translation unit.
#pragma once

#include <cstdint>

namespace lumeno::service {

// Makes the camera with the generated store. clockSeconds (seconds since 1970) stops the
// camera's clock there; 0 leaves it on the system's time. False when it cannot be made.
bool Start(std::uint32_t clockSeconds);
void Stop();

bool Open();
void Close();
// A buffered request: the input and the output share `buffer`, as the I/O manager passes
// them, so the input is taken before the output is written. *returned gets the output bytes.
bool Control(std::uint32_t code, void* buffer, std::uint32_t inSize, std::uint32_t outSize,
             std::uint32_t* returned);

}  // namespace lumeno::service
