#!/usr/bin/python3
"""Checks the CRC of RTU-controller frames with pymodbus's CRC-16.

    rtu_crc.py FILE

FILE holds one frame per line as hex pairs separated by blanks. Each frame
must end with the CRC-16/MODBUS of the bytes before it, low byte first.
Prints the first bad frame and exits 1; exits 0 when all pass, 2 on an
empty file.

Run it with /usr/bin/python3 (python3-pymodbus).
"""
import struct
import sys

from pymodbus.utilities import computeCRC


def main():
    frames = []
    with open(sys.argv[1]) as f:
        for line in f:
            line = line.strip()
            if line:
                frames.append(bytes.fromhex(line))
    if not frames:
        print("no frames")
        return 2
    for f in frames:
        if len(f) < 3 or struct.pack(">H", computeCRC(f[:-2])) != f[-2:]:
            print("bad CRC:", f.hex(" "))
            return 1
    print(len(frames), "frames ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
