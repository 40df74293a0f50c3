// Exits with 0 when UpperTwiceAddOne(1) gives 2 * 1 + 1 = 3.
int UpperTwiceAddOne(int x);

int main() {
    return UpperTwiceAddOne(1) == 3 ? 0 : 1;
}
