// The report's hot functions take all they call in their file inline. With
// GCC on x86-64 Linux they are also built twice: for the baseline x86-64 and
// for CPUs with AVX2, BMI1/2, POPCNT and LZCNT (x86-64-v3); the dynamic
// loader picks one copy once, by the CPU it finds. EFFREPORT_BASELINE_ONLY
// builds the baseline alone, so that its copy is tested on any machine.
// (Clang refuses the two attributes together.)
#pragma once

#if defined(__x86_64__) && defined(__linux__) && !defined(__clang__) && !defined(EFFREPORT_BASELINE_ONLY)
#define EFFREPORT_HOT [[gnu::flatten, gnu::target_clones("arch=x86-64-v3", "default")]]
#else
#define EFFREPORT_HOT [[gnu::flatten]]
#endif
