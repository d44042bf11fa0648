// The certificate table of a signed Windows image, read from its headers, and the bound it sets on
// the trailer search; portable, no OS headers.
#pragma once

#include "records.h"

// An MZ header's pointer to the PE headers (e_lfanew); false when the bytes are no MZ header.
bool PeHeadersOffset(const uint8_t* head, size_t length, uint32_t* offset);

// The certificate table that the PE headers at pe ("PE\0\0" and what follows) declare: the security
// entry of the data directories, whose address is a file position. False when the bytes are no
// PE32 or PE32+ headers or declare no table (address or size 0).
bool CertificateTableOf(const uint8_t* pe, size_t length, uint32_t* start);

// Both steps over one buffer that holds the image's first length bytes: the loaded image's headers
// in the launcher. A null buffer is no image.
bool FindCertificateTable(const uint8_t* headers, size_t length, uint32_t* start);

// The signature of a signed image covers neither its certificate table nor anything after it, so a
// payload found there is not the one that was signed. tail holds the file's last window bytes; true
// when the trailer search over them finds a signature text at or past tableStart.
bool SignatureInOrAfterTable(const uint8_t* tail, size_t window, uint64_t fileSize, uint64_t tableStart);
