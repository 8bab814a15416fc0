/* The consumer's own programs (tests, opgrab, wordflip): its libraries, linked together. */
int platform_part(void);
int core_part(void);
int opgrab_core_part(void);

int main(void)
{
    return platform_part() + core_part() + opgrab_core_part() == 3 ? 0 : 1;
}
