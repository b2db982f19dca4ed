#!/usr/bin/python3
"""An independent Modbus RTU or ASCII server for the tests, built on pymodbus.

    pymodbus_serial.py rtu|ascii TTY-PATH UNIT

Serves one unit at 9600 8N1 on the tty and stays silent for other units.
The wire address is the index (zero mode): 2000 coils and discrete inputs,
130 holding and input registers; holding register i starts as i and input
register i as 0x1000 + i; other addresses get exception 2. Prints "ready"
once it serves and runs until killed.

Run it with /usr/bin/python3: another python3 earlier on PATH may lack the
packages (python3-pymodbus, python3-serial, python3-serial-asyncio).
"""
import asyncio
import sys

from pymodbus.datastore import (
    ModbusSequentialDataBlock,
    ModbusServerContext,
    ModbusSlaveContext,
)
from pymodbus.server.async_io import ModbusSerialServer
from pymodbus.transaction import ModbusAsciiFramer, ModbusRtuFramer

BITS = 2000
REGISTERS = 130


async def serve(framer, path, unit):
    slave = ModbusSlaveContext(
        di=ModbusSequentialDataBlock(0, [0] * BITS),
        co=ModbusSequentialDataBlock(0, [0] * BITS),
        hr=ModbusSequentialDataBlock(0, list(range(REGISTERS))),
        ir=ModbusSequentialDataBlock(0, [0x1000 + i for i in range(REGISTERS)]),
        zero_mode=True,
    )
    context = ModbusServerContext(slaves={unit: slave}, single=False)
    server = ModbusSerialServer(
        context,
        framer=framer,
        port=path,
        baudrate=9600,
        bytesize=8,
        parity="N",
        stopbits=1,
        ignore_missing_slaves=True,
    )
    await server.start()
    print("ready", flush=True)
    await asyncio.Event().wait()


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("rtu", "ascii"):
        sys.stderr.write("usage: pymodbus_serial.py rtu|ascii TTY-PATH UNIT\n")
        return 2
    framer = ModbusRtuFramer if sys.argv[1] == "rtu" else ModbusAsciiFramer
    try:
        unit = int(sys.argv[3], 0)
    except ValueError:
        sys.stderr.write("pymodbus_serial.py: bad unit\n")
        return 2
    try:
        asyncio.run(serve(framer, sys.argv[2], unit))
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
