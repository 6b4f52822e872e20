#pragma once
// The library that reads SquashFS images is C; its headers go through here.

#include <fuse3/fuse_lowlevel.h>

extern "C" {
#include <squashfuse/ll.h>
}
