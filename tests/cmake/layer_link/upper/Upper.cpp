// Doubles x, then calls down to LowerAddOne with the result.
int LowerAddOne(int x);

int UpperTwice(int x) {
    return 2 * x;
}

int UpperTwiceAddOne(int x) {
    return LowerAddOne(UpperTwice(x));
}
