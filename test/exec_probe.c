/* An i386 program for the tests that start one: it only ends with 42. */
int main(void)
{
    return 42;
}
