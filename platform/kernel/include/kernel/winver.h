// Version services: the version resource (RT_VERSION) of a PE image, a .res file or an ELF
// executable carrying its resources in ".velloc.res".
//
// The block that GetFileVersionInfoA fills is laid out as follows (offsets from its start):
//   [0, L)        the VS_VERSIONINFO resource as the file holds it; L is its root wLength
//   [L, A)        zero padding, A = L rounded up to a multiple of 4
//   [A, A + 12)   ANSI table header: DWORD VELLOC_VER_ANSI_SIGNATURE, DWORD table size S
//                 (counted from A), DWORD entry count n
//   then n pairs  DWORD offset of a text value's UTF-16 bytes, DWORD offset of its ANSI copy
//   then          the ANSI copies, code page 949, each NUL-terminated
// so GetFileVersionInfoSizeA returns A + S. The ANSI copies are made once, when the block is
// filled, and VerQueryValueA answers a text value with its copy: the block is never written
// by a query. A buffer smaller than that size gets a consistent shorter block: the root's
// wLength is lowered to what fits and the ANSI table is empty, so string values are then not
// found.
//
// VerQueryValueA takes sub-block paths of '\'-separated keys compared without regard to ASCII
// case: "\" gives the root's value (VS_FIXEDFILEINFO), "\VarFileInfo\Translation" the
// translation table (DWORDs: language in the low word, code page in the high word), and
// "\StringFileInfo\<language><code page>\<name>" a string value as ANSI text, its length in
// bytes counting the terminating NUL (0 when the resource stores no character at all). It accepts only blocks made by
// GetFileVersionInfoA, as the block carries its own extent and nothing else bounds it.
//
// Failures set the thread's last error (GetLastError).
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/wintypes.h"
#include "kernel/resfile.h"

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

#define VS_FILE_INFO RT_VERSION
#define VS_VERSION_INFO 1
#define VS_USER_DEFINED 100

#define VS_FFI_SIGNATURE 0xFEEF04BDL
#define VS_FFI_STRUCVERSION 0x00010000L
#define VS_FFI_FILEFLAGSMASK 0x0000003FL

#define VS_FF_DEBUG 0x00000001L
#define VS_FF_PRERELEASE 0x00000002L
#define VS_FF_PATCHED 0x00000004L
#define VS_FF_PRIVATEBUILD 0x00000008L
#define VS_FF_INFOINFERRED 0x00000010L
#define VS_FF_SPECIALBUILD 0x00000020L

#define VOS_UNKNOWN 0x00000000L
#define VOS_DOS 0x00010000L
#define VOS_NT 0x00040000L
#define VOS__WINDOWS32 0x00000004L
#define VOS_DOS_WINDOWS32 0x00010004L
#define VOS_NT_WINDOWS32 0x00040004L

#define VFT_UNKNOWN 0x00000000L
#define VFT_APP 0x00000001L
#define VFT_DLL 0x00000002L
#define VFT_DRV 0x00000003L
#define VFT_FONT 0x00000004L
#define VFT_VXD 0x00000005L
#define VFT_STATIC_LIB 0x00000007L
#define VFT2_UNKNOWN 0x00000000L

#define VELLOC_VER_ANSI_SIGNATURE 0x54414C56L  // "VLAT"

DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle);
BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);

#define GetFileVersionInfoSize GetFileVersionInfoSizeA
#define GetFileVersionInfo GetFileVersionInfoA
#define VerQueryValue VerQueryValueA

namespace vl::kernel {

// The version resource among a file's resources: RT_VERSION id 1 (the first found in file
// order when several languages carry one), else the first RT_VERSION of any name.
std::optional<std::span<const BYTE>> findVersionResource(const std::vector<ResourceEntry>& all);

// The block GetFileVersionInfoA fills (layout above) for one version resource; nullopt when
// the resource's root node is malformed or larger than the resource.
std::optional<std::vector<BYTE>> buildVersionBlock(std::span<const BYTE> versionResource);

struct VersionValue {
  const BYTE* data;
  UINT length;
};

// The query that VerQueryValueA runs, bounded by an explicit extent instead of the block's
// own: every node, key, value and ANSI table entry is checked against `block`.
std::optional<VersionValue> queryVersionBlock(std::span<const BYTE> block,
                                              std::string_view subBlock);

}  // namespace vl::kernel
