#!/usr/bin/env python3
"""Writes sample.tape: a small synthetic weekly tape of 80-byte records.

Seven patents in two type runs (utility, then design), one missing number and one
gap, every group the converter writes and several groups it skips. Run it from any
folder to rebuild the tape, next to this script, after editing the record list below.
"""

from pathlib import Path

RECORDS = """\
HHHHHT0001 SAMPLE WEEKLY FILE 19950103
PATN
WKU  053785021
SRC  8
APN  2845561
APT  1
ART  171
APD  19930601
TTL  Self-righting drinking vessel with weighted base and
     detachable lid
ISD  19950103
NCL  12
ECL  1
EXP  Moy; Joseph M.
NDR  3
NFG  5
INVT
NAM  Halvorsen; Ingrid
STR  14 Birch Lane
CTY  Duluth
STA  MN
ZIP  55802
INVT
NAM  Okafor; Chidi
CTY  Lagos
CNT  NGX
ASSG
NAM  Northern Lakes Household Products and Industrial Containers Corporation
CTY  Duluth
STA  MN
CLAS
OCL  220703
XCL  215395
XCL  220 4
XCL  D7510
UREF
PNO  4123456
ISD  19781001
NAM  Smith
ABST
PAL  A drinking vessel has a weighted base that returns it to the upright
PAL  position when tipped. A detachable lid seals the opening.
BSUM
PAR  This invention relates to drinking vessels for use on moving vehicles.
DETD
PAR  Referring to FIG. 1, the vessel 10 has a base 12 filled with sand.
CLMS
STM  What is claimed is:
NUM  1.
PAR  1. A drinking vessel comprising a weighted base.
PATN
WKU  053785030
TTL  Folding ladder
ISD  19950103
INVT
NAM  Brandt; Otto
CTY  Bremen
CNT  DEX
CLAS
OCL   52 14
XCL  182163
XCL  182165
XCL  182166
XCL  182167
XCL  182168
XCL  182169
XCL  182170
XCL  182171
XCL  182172
ABST
PAL  A ladder folds flat for storage.
PATN
WKU  053785048
TTL  Bicycle lamp
ISD  19950103
INVT
NAM  Dupont; Marie
CTY  Lyon
CNT  FRX
ABST
PAL  A lamp powered by the wheel.
PATN
WKU  053785064
TTL  Garden hose reel
ISD  19950103
INVT
NAM  Garcia; Luis
CTY  Tucson
STA  AZ
ASSG
NAM  Desert Tools Inc.
CTY  Tucson
STA  AZ
CLAS
OCL  242397
ABST
PAL  A reel winds the hose by a hand crank.
PATN
WKU  053785110
TTL  Snow shovel with
     curved blade
ISD  19950103
INVT
NAM  Lindqvist; Per
CTY  Umea
CNT  SEX
CLAS
OCL  294054
ABST
PAL  A shovel blade curves to lift snow.
PATN
WKU  D03557218
TTL  Teapot
ISD  19950103
INVT
NAM  Tanaka; Yumi
CTY  Kyoto
CNT  JPX
CLAS
OCL  D7316
PATN
WKU  D03557226
TTL  Lamp shade
ISD  19950103
INVT
NAM  Rossi; Paolo
CTY  Milan
CNT  ITX
CLAS
OCL  D26122
"""

with open(Path(__file__).resolve().parent / "sample.tape", "wb") as f:
    for line in RECORDS.splitlines():
        f.write(line.ljust(80).encode("ascii"))
