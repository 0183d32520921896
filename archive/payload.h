// Payload extraction: the payload archive (a version-1 compressed file
// library held as a BINARY resource of the program) is checked against the
// MD5 digest stored beside it and then expanded entry by entry, in directory
// order, into the install folder. Progress goes to CopyProgress and
// PayloadProgress (install/copy_progress.h).
#pragma once

#include <windows.h>

// Resource ids of the payload archive and of its 16-byte MD5 digest.
enum { gcPayloadResource = 121, gcPayloadDigestResource = 132 };

// Size in bytes of BINARY resource id of the program's own module; 0 when
// there is none.
DWORD GetBinaryResourceSize(int id);

// MD5 (RFC 1321) of length bytes through the system's crypto provider in one
// pass. 1 with digest filled, 0 when the provider fails (digest untouched).
int ComputeMd5Digest(const void* bytes, DWORD length, unsigned char digest[16]);

// Starts computing the MD5 of the program's BINARY resource payloadId on a
// thread of its own (below normal priority), so that the copy's digest
// check, which waits for it, finds it done; the resource stays unchanged
// meanwhile, as an image's resources do. One at a time; 1 when started, 0
// when the program carries no such resource or no thread can be had (the
// check then computes its own).
int StartPayloadDigest(int payloadId);

// Stops an early digest under way at its next slice (the run ends without
// a copy that needs it) and waits for its thread; the next check computes
// its own. Nothing to do when none is under way.
void AbandonEarlyDigest();

// 1 when the MD5 of the bytes equals the first 16 bytes of BINARY resource
// digestId; 0 otherwise, also when that resource is missing.
int VerifyPayloadDigest(const void* bytes, DWORD length, int digestId);

// length rounded up to whole clusters of clusterBytes (0 stays 0; a
// clusterBytes of 0 or 1 leaves length as it is).
unsigned long long ClusterRoundedLength(unsigned long long length, DWORD clusterBytes);

// The room the library's files take once expanded: the sum over its entries
// of the expanded lengths their block headers give, each entry rounded up
// with ClusterRoundedLength. Nothing is inflated and nothing is shown. 1 with
// *total set; 0 when the bytes are not a library whose directory and block
// headers lie within size. Unlike MeasurePayloadBytes it shows nothing and
// rounds to clusters: the free-space check runs on the folder page, before
// the digest check, on bytes not yet known to be sound.
int SumExpandedLengths(const void* bytes, DWORD size, DWORD clusterBytes, unsigned long long* total);

// SumExpandedLengths over the program's own payload resource (the add-on
// pack in the add-on setup). 0 when there is none or it is malformed.
int PayloadExpandedLength(DWORD clusterBytes, unsigned long long* total);

// 1 when path (relative or full) lies in one of the data folders whose
// existing files a repair keeps (the same rule the copy applies).
int IsPreservedDataPath(const char* path);

// The longest entry name of the library in bytes (of size bytes, read as
// SumExpandedLengths reads them): its length in *length and, when name is
// given (MAX_PATH bytes), the name itself. A name field without its
// terminator counts as its full 260 bytes. Nothing is shown. 1 on success;
// 0 when the bytes are not a library whose directory lies within size.
int LongestEntryName(const void* bytes, DWORD size, DWORD* length, char* name);

// LongestEntryName over the program's own payload resource. 0 when there is
// none or it is malformed.
int PayloadLongestEntryName(DWORD* length, char* name);

// Checks bytes against digest (16 bytes; null fails the check; the early
// digest is taken when it covered these very bytes) and extracts
// every entry into folder (ending in a backslash), keeping existing files in
// the preserved data folders. Before each entry the status line becomes
// "Copying <name>"; ProgressDone grows by 16 at the start and by the entry's
// stored length + 288 after each entry, followed by UpdateProgress. 1 when
// every entry was written or kept; 0 after the corrupt-payload message or
// the failing entry's own message (later entries are not attempted; what
// was written stays).
int ExtractPayloadBytes(const void* bytes, DWORD size, const unsigned char* digest,
                        const char* folder);

// The bytes that the library in bytes expands to, all its entries together
// (the size of an installation of it), read from the directory and the
// block headers without expanding anything. 1 with *total set; 0 after the
// reader's shown failure.
int MeasurePayloadBytes(const void* bytes, DWORD size, unsigned long long* total);

// MeasurePayloadBytes over the program's resource payloadId; 0 without a
// message when the program carries no such resource.
int MeasurePayload(int payloadId, unsigned long long* total);

// The names of the entries of the program's resource payloadId, one a line
// ending in CR LF, in a new block of *size bytes (the caller frees it with
// FreeMemoryBlock). Null after the reader's or the allocator's shown
// failure, or without a message when there is no such resource.
char* ListPayloadEntries(int payloadId, DWORD* size);

// ExtractPayloadBytes over the resources payloadId and digestId into
// InstallFolder. A missing payload counts as a corrupt program.
int ExtractPayload(int payloadId, int digestId);
