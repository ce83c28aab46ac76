/*
 * Keeps the text that describes the built-in camera model and hands it out unparsed. Bracketed
 * headings group the text into product information, the identification answer, camera properties,
 * features and system files. The compiler sees only one string, so a slip in it shows up when
 * CameraProfile::Parse reads it, not at build time. The [camera] values repeat the member defaults
 * of CameraProfile (16777216 is 16 * 1024 * 1024), and changing one does not change the other.
 */
#include "camera/CameraProfile.h"

namespace lumeno {

namespace {

// The built-in model, in the same text form a profile file uses, so that the
// format is exercised every time a camera is built without one.
constexpr std::string_view kDefaultProfile = R"(# Lumeno LC-1, the built-in camera model.
[product]
hwrv int 0x00010002
fwrv int 0x00020010
vdid text Lumeno
ptid text LC-1
fwcn text LC-1 firmware 2.16
cccn text LC-1 capture controller
cacn text Lumeno LC-1
ipcn text LC-1 image processor
ucrv int 0x0110
ccsv int 3
carv int 2
iprn int 5
pcnt int 0
scnt int 0
rams int 8388608
hprs int 256
sern int 20040517

[identify]
word 1
text LC-1 host link ready

[camera]
pram 256
capacity 16777216
power external
capture-folder DCIM/100LUMNO/
capture-prefix LUMN

[feature qual]
name Image quality
list Good=1, Better=2, Best=3
default 2

[feature imsz]
name Image size
list 320 x 240=1, 640 x 480=2, 1024 x 768=3
default 1

[feature flsh]
name Flash mode
list Auto=0, Off=1, On=2, Red-eye=3
default 0

[feature wbal]
name White balance
list Auto=0, Daylight=1, Cloudy=2, Tungsten=3, Fluorescent=4
default 0

[feature expc]
name Exposure compensation
range -20 20 5
default 0

[feature zoom]
name Zoom position
range 0 100
default 0

[feature pwof]
name Auto power off (s)
range 30 600 30
default 120

[feature tsiz]
name Time-lapse image size
list 320 x 240=1, 640 x 480=2, 1024 x 768=3
default 1

[feature tcnt]
name Time-lapse count
range 1 999
default 10

[feature tldy]
name Time-lapse delay (s)
range 0 3600
default 30

[feature ownr]
name Owner
text ""

[feature cnam]
name Camera name
text Lumeno LC-1
readonly

[feature ckey]
name Camera key
bytes 4C554D454E4F2D4C432D310000000001

[system]
app SLIDESHO.APP Slide show
app CALIBRAT.APP Sensor calibration
script NIGHTLAP.SCR Night time-lapse
script BRACKET.SCR Exposure bracketing
)";

}  // namespace

// The view points at a string constant, so it stays valid for the whole run and has no owner to
// free it.
std::string_view CameraProfile::DefaultProfileText() {
    return kDefaultProfile;
}

}  // namespace lumeno
