// The one-byte key offset of the stored scrambled names. The program's
// unscrambling routine and the host tool that writes the stored names both
// include this, so the two can never disagree. Plain C: no Windows headers.
#pragma once

// Byte i of a stored name is the plain byte XOR ((i + gcScrambleKeyOffset)
// & 0xFF); the terminator is stored scrambled too.
enum { gcScrambleKeyOffset = 0xA7 };

static inline unsigned char ScrambleKeyByte(unsigned int position)
{
    return (unsigned char)((position & 0xFFu) + gcScrambleKeyOffset);
}
