#!/usr/bin/python3
"""An independent Modbus RTU or ASCII server for the tests, built on pymodbus.

    pymodbus_serial.py rtu|ascii TTY-PATH UNIT

Serves one unit at 9600 8N1 on the tty and stays silent for other units.
The wire address is the index (zero mode): 2000 coils and discrete inputs,
130 holding and input registers; holding register i starts as i and input
register i as 0x1000 + i; other addresses get exception 2. Prints "ready"
once it serves and runs until killed.

    pymodbus_serial.py rtu|ascii TTY-PATH UNIT --map FILE [--preset FILE]
    pymodbus_serial.py tcp 127.0.0.N PORT --map FILE [--preset FILE]

With --map the units and registers come from FILE instead: lines
"UNIT BANK START COUNT" (BANK co, di, hr or ir; numbers decimal or 0x hex;
'#' starts a comment), all starting as 0, and every mapped unit is served
(UNIT is then not used); --preset FILE sets values: lines
"UNIT BANK ADDRESS VALUE". Unmapped addresses get exception 2, unmapped
units no reply. The tcp mode serves Modbus/TCP on a loopback address; port
0 is ephemeral, and it prints "ready PORT".

Run it with /usr/bin/python3: another python3 earlier on PATH may lack the
packages (python3-pymodbus, python3-serial, python3-serial-asyncio).
"""
import asyncio
import sys

from pymodbus.datastore import (
    ModbusSequentialDataBlock,
    ModbusServerContext,
    ModbusSlaveContext,
    ModbusSparseDataBlock,
)
from pymodbus.server.async_io import ModbusSerialServer, ModbusTcpServer
from pymodbus.transaction import ModbusAsciiFramer, ModbusRtuFramer, ModbusSocketFramer

BITS = 2000
REGISTERS = 130


BANKS = ("co", "di", "hr", "ir")


def read_lines(path, fields):
    """The number fields of each line of a map or preset file."""
    rows = []
    with open(path, encoding="ascii") as f:
        for raw in f:
            line = raw.split("#", 1)[0].split()
            if not line:
                continue
            if len(line) != fields or line[1] not in BANKS:
                raise ValueError("bad line: " + raw.strip())
            rows.append((int(line[0], 0), line[1]) + tuple(int(v, 0) for v in line[2:]))
    return rows


def mapped_slaves(map_path, preset_path):
    """Slave contexts of the mapped units, with the presets applied."""
    banks = {}
    for unit, bank, start, count in read_lines(map_path, 4):
        values = banks.setdefault(unit, {b: {} for b in BANKS})[bank]
        for address in range(start, start + count):
            values[address] = 0
    if preset_path:
        for unit, bank, address, value in read_lines(preset_path, 4):
            if unit not in banks or address not in banks[unit][bank]:
                raise ValueError("preset outside the map: %d %s 0x%X" % (unit, bank, address))
            banks[unit][bank][address] = value
    slaves = {}
    for unit, unit_banks in banks.items():
        blocks = {b: ModbusSparseDataBlock(v or {0xFFFF: 0}) for b, v in unit_banks.items()}
        slaves[unit] = ModbusSlaveContext(zero_mode=True, **blocks)
    return slaves


def default_slaves(unit):
    slave = ModbusSlaveContext(
        di=ModbusSequentialDataBlock(0, [0] * BITS),
        co=ModbusSequentialDataBlock(0, [0] * BITS),
        hr=ModbusSequentialDataBlock(0, list(range(REGISTERS))),
        ir=ModbusSequentialDataBlock(0, [0x1000 + i for i in range(REGISTERS)]),
        zero_mode=True,
    )
    return {unit: slave}


async def serve_tcp(address, port, slaves):
    context = ModbusServerContext(slaves=slaves, single=False)
    server = ModbusTcpServer(
        context,
        framer=ModbusSocketFramer,
        address=(address, port),
        ignore_missing_slaves=True,
    )
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    print("ready", server.server.sockets[0].getsockname()[1], flush=True)
    await task


async def serve(framer, path, slaves):
    context = ModbusServerContext(slaves=slaves, single=False)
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
    args = sys.argv[1:]
    options = {}
    while len(args) > 3 and args[-2] in ("--map", "--preset"):
        options[args[-2]] = args[-1]
        args = args[:-2]
    usage = (
        "usage: pymodbus_serial.py rtu|ascii TTY-PATH UNIT [--map FILE [--preset FILE]]\n"
        "       pymodbus_serial.py tcp 127.0.0.N PORT --map FILE [--preset FILE]\n"
    )
    if len(args) != 3 or args[0] not in ("rtu", "ascii", "tcp"):
        sys.stderr.write(usage)
        return 2
    if ("--preset" in options or args[0] == "tcp") and "--map" not in options:
        sys.stderr.write(usage)
        return 2
    try:
        number = int(args[2], 0)
        if "--map" in options:
            slaves = mapped_slaves(options["--map"], options.get("--preset"))
        else:
            slaves = default_slaves(number)
    except (OSError, ValueError) as exc:
        sys.stderr.write("pymodbus_serial.py: %s\n" % exc)
        return 2
    try:
        if args[0] == "tcp":
            if not args[1].startswith("127."):
                sys.stderr.write("pymodbus_serial.py: binds loopback addresses only\n")
                return 2
            asyncio.run(serve_tcp(args[1], number, slaves))
        else:
            framer = ModbusRtuFramer if args[0] == "rtu" else ModbusAsciiFramer
            asyncio.run(serve(framer, args[1], slaves))
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
