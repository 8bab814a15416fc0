// The same as loader.c, compiled as C++.
#include <cstdio>

#include "boot.h"
#include "second.h"

template <std::size_t N>
static void print(const char *name, const int (&array)[N])
{
    for (int value : array)
        std::printf("%s %08x\n", name, static_cast<unsigned>(value));
}

int main()
{
    print("boot", boot);
    print("second", second);
    return 0;
}
