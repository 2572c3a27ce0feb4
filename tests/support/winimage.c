/* A stand-in game executable that is only looked at, never run: its
 * headers and its manifest are what the tests read. */
int main(void)
{
    return 0;
}
