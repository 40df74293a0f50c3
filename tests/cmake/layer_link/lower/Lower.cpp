/*
 * Returns x + 1, or UpperTwice(x) + 1 when CALL_UP is defined.
 */
#ifdef CALL_UP
int UpperTwice(int x);
#endif

int LowerAddOne(int x) {
#ifdef CALL_UP
    return UpperTwice(x) + 1;
#else
    return x + 1;
#endif
}
