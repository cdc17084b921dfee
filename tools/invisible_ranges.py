"""The table of characters a name shows escaped for being invisible, for
src/replace/messages.cpp, from the Unicode tables python3 carries.

    python3 tools/invisible_ranges.py

Prints the table, with the Unicode version it comes from, to paste over
the one in messages.cpp. The characters are those of the general
categories Cf (format), Zl (line separator) and Zp (paragraph separator):
a terminal shows none of them as a mark of its own, so two names that
differ only by one would look the same. Neighbouring code points are
joined into one range, whichever of the three categories they are in.
"""

import sys
import unicodedata

CATEGORIES = {"Cf", "Zl", "Zp"}


def ranges():
    found = []
    for code_point in range(sys.maxunicode + 1):
        if unicodedata.category(chr(code_point)) not in CATEGORIES:
            continue
        if found and found[-1][1] == code_point - 1:
            found[-1][1] = code_point
        else:
            found.append([code_point, code_point])
    return found


def name(code_point):
    return unicodedata.name(chr(code_point), f"U+{code_point:04X}")


def main():
    print(f"// Unicode {unicodedata.unidata_version}: Cf, Zl and Zp, made by tools/invisible_ranges.py.")
    print("constexpr code_point_range INVISIBLE[] = {")
    for first, last in ranges():
        names = name(first) if first == last else f"{name(first)} to {name(last)}"
        print(f"    {{0x{first:04X}, 0x{last:04X}}},  // {names}")
    print("};")


if __name__ == "__main__":
    main()
