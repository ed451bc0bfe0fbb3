/*
 * Prints a one-line usage text and exits with status 0.
 */
#include <cstdio>

int main() {
    std::puts("Quillmark: usage: quillmark -i INPUT -o /OUTPUT/FOLDER [options]");
    return 0;
}
