// Floating-point unit set-up for the real-number formats.
#pragma once

// Puts the x87 unit in extended (64-bit mantissa) precision, round to
// nearest, all exceptions masked. The fixed-point format relies on it.
// On 32-bit x86 the run-time may start with double precision; elsewhere
// (x86_64) long double arithmetic is already extended, so this is a no-op.
inline void SetFpuExtendedPrecision() {
#if defined(__i386__) && defined(__GNUC__)
    unsigned short control = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    // Keep the reserved and infinity-control bits; set the exception masks
    // (bits 0-5), precision control = extended (bits 8-9 = 11) and rounding
    // control = nearest (bits 10-11 = 00): 0x037F on a freshly reset unit.
    control = static_cast<unsigned short>((control & 0xF080u) | 0x037Fu);
    __asm__ __volatile__("fldcw %0" : : "m"(control));
#endif
}
