// Everything the component, a host or a test needs from the platform: the Windows types,
// COM and the system calls the component makes, under their Windows names. On Windows the
// real APIs stand behind this header; on POSIX our own layer (posix/) plays their part.
#pragma once

#if defined(_WIN32)
#include "platform/win32/Win32Platform.h"
#else
#include "platform/posix/PosixPlatform.h"
#endif
