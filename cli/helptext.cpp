/*
 * Builds kt22ctl's help pages from fixed texts and from the option table. program() joins three
 * parts in a fixed order: a head with the usage line and the command summary, an "Options:"
 * heading followed by OptionTable::helpLines(), and a tail with the exit codes, the rules for
 * files and for station 0, and examples. forTopic() trims and lowercases the asked topic, keeps
 * its first word and looks that word up in a table of per-command pages, appending the command's
 * own options when the option table gives any. A blank topic yields the program page, and an
 * unknown word yields no value. Nothing is cached: each call converts the UTF-8 literals anew and
 * joins the parts again.
 */
#include "helptext.h"

#include "optiontable.h"

#include <QHash>
#include <QStringList>

namespace {

// The head of the program page, up to the list of options. It is a raw literal with the delimiter
// ~, so it ends only at a closing parenthesis, a tilde and a quote; it may hold quotes and
// parentheses as they are, and its line breaks are the page's line breaks. It ends with an empty
// line, so the "Options:" heading that program() adds stands one blank line below the command
// list. The command list here and the exit codes in the tail are plain text, kept in step with the
// commands and with ExitCode by hand; no code derives them.
const char *const ProgramHelp = R"~(Usage: kt22ctl [OPTIONS] COMMAND [ARGUMENTS]

Sets and checks a KT22 four-channel analog-output module over its serial line
(Modbus RTU), from a shell or a script.

Commands:
  ports                          list the COM numbers, their devices and whether they open
  info                           identifier, station, baud rate, parity and stop bits
  get output|power-on CH         present or power-on value of channel CH (1-4)
  set output|power-on CH VALUE   set it; VALUE with its unit: 2000raw, 5V or 12mA
  get calibration CH             full-scale calibration trim of channel CH
  set calibration CH VALUE       set the trim, -128 ... 127
  get station|baud|parity|stop|id
                                 one of the module's line settings, or its identifier
  set station|baud|parity|stop VALUE
                                 change one of the module's line settings
  restart                        restart the module
  reset                          return the line settings to 9600 8N1, station 1
                                 (the module takes it within 2 s of power-up)
  scan                           look for modules on every port and rate
  scan --stations LIST           what is on one bus: each station asked, addressed
  read REG [COUNT] [--input]     read raw registers (holding; input with --input)
  write REG VALUE...             write raw registers
  watch outputs|power-on|line   poll until Ctrl-C and print each change, with the time
  watch read REG [COUNT]         (--interval MS, default 1000)
  save FILE [--with-outputs]     save the module's settings to a profile file
  diff FILE                      compare the module with a profile, field by field
                                 (the fields apply writes with the same options)
  apply FILE                     write a profile's values that differ and read them back
                                 (--all, --dry-run, --with-calibration, --with-station,
                                 --station-to N, --with-outputs, --restart)
  line --profile FILE --report FILE.csv [--first-station N] [--count N]
                                 production line: each module at factory settings
                                 gets the profile and the next station address
                                 (--loop-check: and its outputs are measured)
  loopcheck --unit mA|V [--meter CMD] [--report FILE.html] [--csv FILE.csv]
                                 drive each channel to 0, 25, 50, 75, 100 % of
                                 span, measure, compare within a tolerance
  calibrate CH --unit mA|V [--meter CMD]
                                 trim full scale of channel CH against a meter,
                                 with a loop check as found and as left
  records [--module ID] [--since DATE] [--result PASS|FAIL|INCOMPLETE|INTERRUPTED]
                                 the records of earlier runs (--json; --csv FILE
                                 exports them, one row per measured point)
  help [COMMAND]                 help for one command (also: COMMAND --help)

)~";

// After the options, which the option table gives.
const char *const ProgramHelpEnd = R"~(Exit codes:
  0  success
  1  usage: a bad command, option or value; nothing was sent
  2  port not opened (or lost while in use)
  3  no reply from the module
  4  bad reply: wrong CRC, station, function, length or echo; a write that the
     read-back does not confirm; more than one module answered, or bytes came
     between exchanges; the line echoes what is sent (see --echo)
  5  exception reply: the module refused the request
  6  the module differs from the profile, or a written value did not read back;
     a loop check or calibration out of tolerance or incomplete
  7  the meter command failed, timed out or printed no reading
  8  a file could not be written (a profile, the report of 'line' or of a loop
     check): the disk is full or the folder is not writable; a previous file is
     as it was. Or the run's record could not be kept (the store could not be
     opened: nothing was sent; or the record could not be written)
  130, 143, 129  Ctrl-C, SIGTERM or SIGHUP ended the command between two steps:
     what it changed on the module was put back, what was done so far is
     printed (and in a report, marked INTERRUPTED), the port is closed

Files: kt22ctl writes only a regular file or a new one. A device, FIFO, socket or
folder is refused (also behind a symbolic link), and so is another user's symbolic
link in a world-writable sticky folder such as /tmp: exit 1, nothing sent.

A write to station 0 is sent once (a module answers it or not) and confirmed by
reading the register back. After a time-out or a bad reply, kt22ctl waits until the
line has been silent for the time-out before it sends again, so that a late answer
is never taken for the answer to the next request.

Examples:
  kt22ctl --port COM3 info
  kt22ctl --port /dev/ttyUSB0 --station 1 set output 2 5V
  kt22ctl --port COM3 get output 2 --unit V
  kt22ctl scan --json
)~";

// One command's help page, keyed by the name that forTopic compares. Both members point at string
// literals, so the table below owns no memory and needs no code to run before it can be used. A
// Topic filled from a temporary string would keep a pointer into freed storage, so entries are
// only ever literals.
struct Topic
{
    // The command's name as one lower-case word with no spaces. forTopic compares it with the
    // lowercased first word of the topic, so a name holding a capital letter or a space would
    // never match.
    const char *name;
    // The page as UTF-8, starting with its usage lines and ending with a line break. forTopic
    // appends the command's option lines after it, behind one more line break, which leaves a
    // blank line between the page and the options heading.
    const char *text;
};

// The per-command pages: one entry for each command in the program page's list, from ports to
// help. forTopic scans the entries in order and returns at the first name that matches, so a later
// entry reusing a name would never be shown. Adding a command means adding an entry here; its
// options come from the option table, not from this text. Some texts hold non-ASCII characters,
// such as the "…" in the page of line, which is why they are read with fromUtf8.
const Topic Topics[] = {
    {"ports", R"~(Usage: kt22ctl ports [--exclude LIST] [--json] [--no-open]

Lists every port number (COMn) with the serial device it names and whether it opens
(--no-open: only the numbers and devices, and no port is opened).
On Linux, links named COM1 ... COM100 in ~/.config/kt22/ports name devices; the
system's serial devices take the numbers that no link uses, except the system's
consoles (/sys/class/tty/console/active, /proc/consoles), the virtual consoles
(/dev/ttyN, /dev/console) and the devices of the setting Config/ExcludePorts.
A link to a console is listed as "console" and not opened; a port that another
program holds (a lock file, or the port taken exclusively) is listed as "busy"
and not opened. Opening a port raises its DTR and RTS lines for a moment.
)~"},
    {"info", R"~(Usage: kt22ctl --port P [--station N] info

Reads the module's identifier, station address, baud rate, parity and stop bits,
and shows them with the names that every command and the JSON use ("9600", "none",
"1"); with --json as numbers and names ("baudRate":9600, "parity":"none", "stopBits":1).
The last line says which station answered, at which line settings ("answered" in JSON).
)~"},
    {"get", R"~(Usage: kt22ctl --port P get output|power-on CH [--unit raw|V|mA]
       kt22ctl --port P get calibration CH
       kt22ctl --port P get station|baud|parity|stop|id

output      the present output value of channel CH (1-4, or CH1-CH4)
power-on    the value channel CH takes at power-on
calibration the full-scale calibration trim of channel CH, -128 ... 127
station, baud, parity, stop, id
            one of the module's line settings, or its identifier

--unit raw|V|mA  unit of output and power-on values (default raw). Full scale is
                 raw 4000 = 10 V = 20 mA; volts and milliamperes are shown with
                 four decimals, as in the window ("5.0000").
)~"},
    {"set", R"~(Usage: kt22ctl --port P set output|power-on CH VALUE [--unit raw|V|mA] [--allow-over-range]
       kt22ctl --port P set calibration CH VALUE
       kt22ctl --port P set station|baud|parity|stop VALUE

output, power-on  VALUE as raw (0 ... 4000), volts or milliamperes: 2000raw, 5V,
                  5.25V, 12mA, or a plain number in the unit of --unit. A plain
                  number without --unit is refused: 5 could be 5 V or raw 5.
                  Volts and milliamperes are rounded to the nearest raw step
                  (0.0025 V, 0.005 mA). Negative values are refused, and so are
                  values above full scale unless --allow-over-range is given.
calibration       the trim, a whole number, -128 ... 127 (1.5 is refused)
station           the new station address, 1 ... 254; the module answers at it at once
baud              1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200
                  (43000 and 56000 are refused: the PC side cannot use them)
parity            none, odd or even
stop              1 or 2 (1.5 is refused: the PC side cannot use it)
The module's new baud rate, parity and stop bits apply from its next restart.
A write to station 0 is sent once and confirmed by reading the register back.
--allow-over-range  set output|power-on: send a value above full scale as it is
--allow-unreachable set baud|stop: send 43000, 56000 or 1.5 stop bits anyway; after
                    its restart the module answers only at settings this PC lacks
)~"},
    {"restart", R"~(Usage: kt22ctl --port P restart [--restart-guard G]

Restarts the module by writing the restart guard value to its register 0x0025.
The guard value comes from --restart-guard (decimal or 0x hexadecimal), else from
the setting Module/RestartGuard of ~/.config/kt22/kt22.conf, else the module's default.
)~"},
    {"reset", R"~(Usage: kt22ctl --port P reset [--reset-guard G]

Returns the module's baud rate, parity, stop bits and station address to 9600 8N1,
station 1. The module takes this only within 2 s of its power-up: power it up and
run the command at once (exit code 5 says it came too late).
The guard value comes from --reset-guard, else the setting Module/ResetGuard, else
the module's default.
)~"},
    {"scan", R"~(Usage: kt22ctl scan [--port P] [--rates LIST] [--exclude LIST] [--station N] [--timeout MS]
       kt22ctl --port P scan --stations LIST [--rates LIST] [--probe-timeout MS]

Sends the auto-detect probe (read 5 registers from register 0, station 0 unless
--station says otherwise) on every port (or only --port) at every rate, and reports
every module that answers: port, device, rate, station address and identifier
(read from the station that answered; "unread" when that read fails).
--rates     rates to try, separated by commas (default: 1200,2400,4800,9600,19200,
            38400,57600,115200, every rate that both the module and the PC side know)
--timeout   time a module has to answer at each rate (default 100 ms)
--exclude   ports to leave out: COMn, device paths or patterns (/dev/ttyS*)
--parity and --stop apply to every probe (default none, 1).
Consoles and ports that another program holds are never probed (see 'ports');
--port opens a console all the same, after a warning.
Exit code 0 when a module was found, 3 when none answered, 2 when no port opened.

With --stations: what is on one bus (one port, several modules at their own
addresses). Each listed station (like 3,7,9 or 1-247) is asked, addressed, for its
line settings and identifier, at the PC-side settings given (or at each of
--rates); one row per module: port, rate, station, identifier, baud rate, parity
and stop bits (--json: one object per module). An absent station costs
--probe-timeout (default 50 ms) on top of its reply's line time: 1-247 at 9600
takes about 19 s. A station that answers later than that, or garbled, is asked
again with --timeout and --retries. Two modules at one address are reported as
such (a row of their own, "collision": true), never as one module. On a terminal
a progress line shows the station and how many were found; Ctrl-C ends the scan
with what was found. Exit code 0 when modules were found, 3 when none answered,
4 when a station had more than one module or garbled replies, 130 on Ctrl-C.
)~"},
    {"read", R"~(Usage: kt22ctl --port P read REG [COUNT] [--input]

Reads COUNT (1 ... 125, default 1) registers from REG, holding registers with
function 03, or input registers with function 04 when --input is given.
REG in decimal or hexadecimal (0x01A4), counted from 0 as the frames carry it
(mbpoll's -r counts from 1: its -r 421 is 0x01A4). Each register is shown as
"0x01A4 = 2000 (0x07D0)"; a register that holds a signed value (a trim, a
power-on value) also as signed: "0x01B8 = 65531 (0xFFFB, signed -5)", in JSON
"signedValues" beside "values" (null for a word that is not signed).
)~"},
    {"write", R"~(Usage: kt22ctl --port P write REG VALUE...

Writes one value with function 06, or several from REG on with function 10 hex
(at most 123). Values from -32768 to 65535 (a negative value goes out in two's
complement), or hexadecimal 0x0000 ... 0xFFFF. Put -- before the values when the
first one is negative, or write it as it is: "-5" is read as a value.
)~"},
    {"watch", R"~(Usage: kt22ctl --port P watch outputs|power-on [--unit raw|V|mA] [--interval MS]
       kt22ctl --port P watch line [--interval MS]
       kt22ctl --port P watch read REG [COUNT] [--input] [--interval MS]
       kt22ctl --port P --stations LIST watch ...

Reads the values every --interval MS (default 1000) until Ctrl-C, and prints a
line with the time of day each time one changes; the first line holds every value:
  12:00:00.015 CH1=2000 CH2=0 CH3=0 CH4=0
  12:00:07.016 CH2=1000
outputs   CH1 ... CH4's present outputs; power-on: the power-on values
line      station, baudRate, parity, stopBits and identifier
read      COUNT (1 ... 125, default 1) registers from REG, as 0x01A4=2000
A module that stops answering is reported on a line of its own ("no reply from
...; still watching"), and again when it answers ("answering again: " and every
value); the watch goes on. With --json each event is one JSON object per line:
{"event":"start"|"change"|"back","values":{...},"time":"...Z"} or
{"event":"lost","ok":false,"error":"..."}; each object names its "station".
With --stations LIST (like 3,7,9) instead of --station: each station in turn, every
read addressed to it, each line starting "station N: " (the no-reply line names it
too); a station that does not answer is reported while the others are watched. A
round of the list starts every --interval MS (at once when the round took longer).
Ctrl-C ends it with exit code 0 (SIGTERM with 143, SIGHUP with 129); exit code 2
when the port is lost, 5 when the module refuses the first read (a register it does
not have).
)~"},
    {"save", R"~(Usage: kt22ctl --port P save FILE [--with-outputs] [--force]
       kt22ctl --port P save --stations LIST FOLDER/ [--with-outputs] [--force]

Reads the module's line settings (baud rate, parity, stop bits), station address and,
per channel, the power-on value and the calibration trim (with --with-outputs also
the present outputs), and writes them with the identifier, the time, the port and
the tool version to FILE as JSON ("format": "kt22-profile", "version": 1). Values
are register words ("raw"), with V and mA beside them for people.

With --stations LIST, FILE is a folder (made when missing): one profile per module,
named station-NNN-IDENTIFIER.json (station-007-6700.json), and a table with one
row per station. Exit code 6 when a station does not answer, 8 when a profile
could not be written (a previous file of that name is as it was).

An existing file is never replaced silently: save refuses it (exit 1, nothing sent;
with --stations, exit 8 for that module) unless --force is given, and then the old
file is kept as FILE.bak.
)~"},
    {"records", R"~(Usage: kt22ctl records [--module ID] [--since DATE] [--result PASS|FAIL|INCOMPLETE|INTERRUPTED]
       [--records STORE] [--json | --csv FILE]
       kt22ctl records certificate N [--records STORE]

Every run that judges or changes a module (apply, line for each module, loopcheck,
calibrate, set, write) leaves one record: the module's identifier, station, port and
line settings, the PC, the operator, the tool version, the profile's name and
SHA-256, start and end time (UTC), the result, the reference instrument (the meter
command), the report, and every measured point (expected, measured, error, verdict).
The store is opened before the run sends anything; when it cannot be opened, or the
record cannot be written, the run fails with exit code 8.

records lists them, oldest first; --json prints one JSON object per record,
--csv FILE exports one row per measured point ('-' for standard output).
records certificate N prints the report page of record N (a loop check or calibration
run with --report, a module of line --loop-check --report-dir) to standard output,
byte for byte the page written at the run:
the record keeps the page, with its number, tag, customer, site and reference.
--records STORE a file, postgresql://USER@HOST[:PORT]/DATABASE, or none (default: the
                setting Config/Records, else <data>/kt22/records.sqlite). A password is
                never taken from the URL: libpq reads it from ~/.pgpass (PGPASSFILE) or
                a service of its service file (PGSERVICE, ?service=NAME).
)~"},
    {"diff", R"~(Usage: kt22ctl --port P [--station N | --stations LIST] diff FILE [--with-calibration]
       [--with-station | --station-to N] [--with-outputs]

Compares the module with the profile FILE field by field and prints both values,
then which station answered, at which line settings.
It compares exactly the fields that apply with the same options writes: the power-
on values and the line settings, the calibration trims only with --with-calibration,
the outputs only with --with-outputs, the station address only with --with-station
(or with N for --station-to N). The others are listed as "not compared".
Exit code 0 when every compared field is equal, 6 when one differs.

With --stations LIST (like 3,7,9 or 1-16) instead of --station: each station in
turn, every request addressed to it (never station 0), verified as for one module;
the output of each station under "== station N", then a table with one row per
station: station, identifier, result and the fields that differ or failed. Exit
code 6 when any station differs, fails or does not answer; 130 on Ctrl-C.
)~"},
    {"apply", R"~(Usage: kt22ctl --port P apply FILE [--all] [--dry-run] [--with-calibration]
       [--with-station | --station-to N] [--with-outputs] [--restart [--restart-guard G]]

Writes the profile's values that differ from the module (every value with --all):
power-on values (and outputs with --with-outputs) first, then baud rate, stop bits
and parity, the station address last. Every written value is read back; one that
differs gives exit code 6 and the table of the written fields. A new station
address is proven by a request addressed to it (after a restart if the module takes
it only then); a module that does not answer there gives exit code 6.
--dry-run           print the frames that apply would send, send nothing
--with-calibration  also the calibration trims (they belong to one unit)
--with-station      also the profile's station address
--station-to N      give the module station address N (1 ... 254)
--restart           the module takes new line settings at its restart: restart it,
                    then reach it at the profile's line settings and verify there
                    (on a pseudo-terminal, which carries no parity bit, the parity
                    is named as not proven)
Ctrl-C, SIGTERM or SIGHUP before the station address or the restart is sent: what
was written is written back and read back (exit 130, 143, 129); once they are
sent, apply completes its verification and then ends with that code.
A profile that is not a kt22-profile of version 1, holds a key twice, or would
write a value that set refuses (above full scale, a trim outside -128 ... 127 unless
--allow-over-range; a rate the PC side cannot use, or 1.5 stop bits with --restart,
unless --allow-unreachable) is refused (exit code 1) before anything is sent.

With --stations LIST (like 3,7,9 or 1-16) instead of --station: each station in
turn, every request addressed to it (never station 0), verified as for one module;
the output of each station under "== station N", then a table with one row per
station: station, identifier, result and the fields that differ or failed. Exit
code 6 when any station differs, fails or does not answer; 130 on Ctrl-C.
--station-to and --with-station do not go with --stations (every module would get
one address); --dry-run takes one --station.
)~"},
    {"line", R"~(Usage: kt22ctl --port P line --profile FILE --report FILE.csv [--first-station N]
       [--count N] [--rates LIST] [--with-calibration] [--with-outputs]
       [--loop-check --unit mA|V --meter CMD [--points LIST] [--channels LIST]
        [--tolerance T] [--settle MS] [--report-dir DIR] [--operator NAME]]

Commissions modules one after the other:
1. waits for a module at factory settings (it answers station 0 at 9600 8N1, or at
   one of --rates, with --parity and --stop);
2. applies the profile with the next station address, restarts the module when the
   profile's line settings differ, and verifies every field at the new settings
   and station (a request addressed to the new station proves it);
   while more than one module answers station 0 it writes nothing and says
   "two modules on the line: take one off";
3. appends a row to the report at once: time, port, identifier, station, PASS or
   FAIL, and the fields that failed;
4. prints PASS or FAIL with a bell, and waits until the module is taken off the line.
Numbering goes on from the report's last row (else --first-station, default 1) and
skips every station address the report already names. A report whose last row is
cut off or that is not a report of 'line' is refused before anything is sent.
Each row is on the disk before PASS is shown; when a row cannot be written the
module's verdict is FAIL and the run stops (exit code 8).
--count N stops after N modules; Ctrl-C while it waits for a module ends the run
with the report intact. A signal while a module is commissioned (Ctrl-C: 130,
SIGTERM: 143, SIGHUP: 129) puts back what was written to it, records it as FAIL
(interrupted) and ends the run.
--loop-check adds the loop check of 'kt22ctl loopcheck' to each module (after its
profile passed, at its new station): a point out of tolerance makes it FAIL, the
report's row gets the worst error of each channel (ch1_worst_error_percent …),
and --report-dir keeps one HTML report per module (loopcheck-ID-stationN.html).
Exit code 0 when every module passed, 6 when one failed.
)~"},
    {"loopcheck", R"~(Usage: kt22ctl --port P [--station N] loopcheck --unit mA|V [--channels 1,2,3,4]
       [--points 0,25,50,75,100] [--tolerance 0.1%] [--settle MS] [--meter CMD]
       [--meter-timeout MS] [--report FILE.html] [--csv FILE.csv] [--operator NAME]
       [--leave-at-last-point] [--tag TAG] [--customer NAME] [--site NAME]
       [--reference TEXT [--reference-due DATE [--allow-expired-reference]]]

Proves the outputs at the far end of the loop. For each channel and point: writes the
output (as 'set output' does), reads it back, waits the settling time, takes a
reading and compares it with the value written; the error is in % of span
(20 mA or 10 V). Afterwards every channel goes back to the value it had before
(on Ctrl-C, SIGTERM and SIGHUP too), unless --leave-at-last-point.
Readings:
  --meter CMD  runs CMD through /bin/sh -c, with KT22_CHANNEL (1-4), KT22_UNIT
               (mA or V) and KT22_EXPECTED (e.g. 12.0000) in its environment. It
               must print one number, optionally with a unit (V, mV, A, mA, uA;
               exponents as meters print them are fine) and exit 0 within
               --meter-timeout (default 10000 ms). Anything else is an error
               (exit 7) with what it printed; the check ends there. It runs
               in a process group of its own, ended after each reading.
  without --meter, on a terminal, each reading is asked for (s skips a point,
               recorded as not measured); without a terminal it is refused.
--report writes one self-contained HTML page (a table and a plot per channel, for
print on A4), --csv one row per point; both are written even when the check ends
early, which they then say. Whether they can be written is checked (a file made and
removed beside them) before any output is driven. The report names its number
(unique: the time of the run to the millisecond, UTC), the tag, customer and site,
and the reference instrument and its due date; a --reference-due in the past is
refused (exit 1, nothing sent) unless --allow-expired-reference.
A channel is PASS only when every point was measured; one cut short is INCOMPLETE,
one never started "not measured"; a run ended by a signal is INTERRUPTED.
Exit code 0 when every point was measured and within tolerance, 6 otherwise; 8 when
the report or the CSV could not be written (a previous file is as it was); 130,
143 or 129 when Ctrl-C, SIGTERM or SIGHUP ended it.
)~"},
    {"calibrate", R"~(Usage: kt22ctl --port P [--station N] calibrate CH --unit mA|V [--meter CMD]
       [--points LIST] [--tolerance 0.1%] [--settle MS] [--meter-timeout MS]
       [--operator NAME] [--report FILE.html] [--csv FILE.csv] [--tag TAG]
       [--customer NAME] [--site NAME] [--reference TEXT [--reference-due DATE
       [--allow-expired-reference]]]

Calibrates channel CH against a meter (readings as for loopcheck), in three stages:
1. as found: the loop check of CH at --points (default 0,25,50,75,100 % of span),
   each point judged against --tolerance after --settle, as loopcheck does;
2. the adjustment: drives full scale, measures, moves the trim by 16 steps,
   measures again, computes from the measured effect the trim that brings full
   scale to 20 mA (10 V), writes it, measures and verifies it within the
   tolerance (also when CH passed as found);
3. as left: the same loop check at the new trim.
Prints each point, the verdicts as found and as left, and full scale before and
after the trim. The run's verdict is as left's: failing as found is what a
calibration is for and is shown, not a failure; failing as left exits 6 and the
new trim stays. Refused, with the old trim written back (exit 6): when the
readings do not follow the trim (wrong channel wired, meter not connected), when
the trim needed lies outside -128 ... 127, and when full scale is out of
tolerance at the new trim. Ctrl-C, SIGTERM or SIGHUP at any stage end it with the
old trim written back too (exit 130, 143, 129).
The output goes back to the value it had before.
--report writes the calibration certificate (one HTML page): every point as found
and as left with its expected and measured value, error in % of span and verdict,
the trim before and after with full scale at each, the reference instrument, and
lines for who tested and who approved it; --csv the same points, a column saying
as found or as left. Both are written also when the calibration is refused or
interrupted (INTERRUPTED, with what was measured), and checked before anything is
sent, as for loopcheck.
The report number: when records are kept, the record store hands it out before
anything is driven, unique in the store (KT22-2026-000123), and a run that fails
keeps it; with --records none it is the time of the run (KT22-20261214-093015-250)
and the page says that it is not from a record store.
)~"},
    {"help", R"~(Usage: kt22ctl help [COMMAND]

Shows the program's help, or the help of one command.
)~"},
};

} // namespace

// Returns the whole program page: the head, the "Options:" heading, the lines that
// OptionTable::helpLines() returns when called without a command, a line break, then the tail that
// begins with the exit codes. The same page is what forTopic returns for a blank topic, so both
// ways of asking for the general help print identical text.
QString HelpText::program()
{
    // The added '\n' closes the option lines before "Exit codes:". That keeps the tail on a line
    // of its own whether or not the option lines end with a line break.
    return QString::fromUtf8(ProgramHelp) + QStringLiteral("Options:\n") + OptionTable::helpLines() + QLatin1Char('\n')
           + QString::fromUtf8(ProgramHelpEnd);
}

// Returns the page for a topic such as "get" or "set baud". A blank topic gives the program page.
// A topic whose first word names a command gives that command's page, with its options when there
// are any. Anything else gives no value, leaving it to the caller what to print. Trace: " Set Baud
// " is trimmed to "Set Baud", lowered to "set baud", and its first word "set" matches the entry
// set. The result is that page, plus the options of set if the option table lists any.
std::optional<QString> HelpText::forTopic(const QString &topic)
{
    // Trimming comes before the split: without it, " get" would have an empty first word and match
    // nothing. Lowering lets "GET" or "Get" find the entry get, because every name in the table is
    // lower case. Only the ends are trimmed; whitespace between words stays as typed.
    const QString t = topic.trimmed().toLower();
    // A topic made only of spaces counts as no topic at all. It gives the full program page rather
    // than being treated as unknown.
    if (t.isEmpty())
        return program();
    // "get output" is covered by the help of "get".
    const QString first = t.section(QLatin1Char(' '), 0, 0);
    // The first word is cut at the first space only. "get  output" still gives "get", but
    // "get\toutput" keeps the tab inside the word and matches no entry. A topic without a space is
    // its own first word, and words after the first are ignored, so "get anything" also gives the
    // page of get. The table is searched linearly; with one entry per command this stays small.
    for (const Topic &entry : Topics) {
        // Names are compared in full, so no abbreviation is taken: "re" matches neither restart
        // nor reset, and "loop" does not match loopcheck.
        if (first != QLatin1String(entry.name))
            continue;
        // The options that belong to this command alone, asked for by its lowercased name. Options
        // that every command takes are on the program page; the heading added below points there
        // instead of repeating them.
        const QString options = OptionTable::helpLines(first);
        // With no options of its own, the command gets its page alone, without an options heading
        // that would have nothing under it.
        if (options.isEmpty())
            return QString::fromUtf8(entry.text);
        // For line this yields the page, which ends with a line break, then "\n" for a blank line,
        // then "Options of 'line', beside those of every command ('kt22ctl --help'):" and the
        // option lines. The %1 is filled with the lowered first word, which equals the entry's
        // name because the two just matched.
        return QString::fromUtf8(entry.text)
               + QStringLiteral("\nOptions of '%1', beside those of every command ('kt22ctl --help'):\n").arg(first) + options;
    }
    // Reached when the first word names no entry, for example "frobnicate" or "get\toutput". The
    // empty optional differs from an empty page, so the caller can tell an unknown topic from a
    // known one.
    return std::nullopt;
}
