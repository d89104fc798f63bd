// Entry point: the command-line tools, or the editor when no tool is named.
#include <cstdio>

int main(int, char**) {
    std::fputs("Orvek-Editor: die Bedienoberfläche ist noch nicht gebaut.\n", stderr);
    return 0;
}
