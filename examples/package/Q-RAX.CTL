; Q-RAX.CTL: the main configuration of Q-Rax, an example for a Linux node.
;
; Copy this file and Q-RAX.TBL, Q-RAX.HLP, Q-RAX.QUE, Q-RAX.LST, nanotify.tpl
; and nfnotify.tpl into the node directory (/var/lib/qrax, or the directory
; QRAX_HOME names), change the addresses, passwords and paths, then run
; "qrax --check" until it reports no error.
;
; Syntax: one keyword a line, then blanks (or =) and its value. Keywords may
; be written in any letter case. A ';' starts a comment up to the end of the
; line, so no value can hold a ';'. %NAME% in a value is replaced by the
; environment variable NAME, %PLATFORM% by LNX.
; A directory or file name without a '/' counts from the node directory;
; give full paths for everything the mailer shares.

; --- Who we are -------------------------------------------------------------

; Our main address: the one written in TICs and netmail we create.
ADDRESS 2:5020/999
; Further addresses of this system (points, other networks), blank-separated;
; an address may be written relative to the main one (.1 is 2:5020/999.1).
AKA 2:5020/999.1
; Names besides "Q-Rax" under which the robot (-Mgr) takes netmail requests:
; a request to a name that begins with one of them is answered. Up to 16.
Alias FileMgr
Alias AreaFix
; Requests from a sender whose name begins with this are never answered.
IgnoreMsgFrom Crashmail

; --- Where files are --------------------------------------------------------

; The log: a name with a '/' is the full file name. The log is opened for
; each message, so it may be rotated at any time without a signal.
LogName /var/log/qrax/qrax.log
; Where the mailer (binkd: "inbound") leaves received files and their TICs.
INBOUND /var/spool/ftn/inbound
; Where Q-Rax writes the TICs it sends out before the mailer takes them.
; Default: OUTBOUND in the node directory.
OutBOUND /var/spool/ftn/tics
; Root of the Bink-style outbound (binkd: "outbound"), for the links with +I.
BinkOutBOUND /var/spool/ftn/outbound
; The busy flags binkd leaves in the outbound are always seen. FlagsDir adds
; a directory of flags named by the CRC of the address, which other mailers
; keep; binkd needs none.
;FlagsDir /var/spool/ftn/flags
; Root of the file boxes, for the links with +B. Default: the node directory.
FileBoxes /var/spool/ftn/boxes
; The *.MSG netmail directory the robot reads requests from (your netmail
; tosser's netmail area, crashmail's "NETMAIL" directory).
MAIL_IN /var/spool/ftn/netmail
; The *.MSG directory Q-Rax writes its netmail to: robot replies, notices,
; file-attach messages for links without +I, +B or +X.
MAIL_OUT /var/spool/ftn/netmail
; Created empty at the end of a run that wrote netmail, so a script knows to
; let the netmail tosser export it.
FlagRescanNetmail /var/spool/ftn/qrax-netmail.flag

; --- The robot ----------------------------------------------------------------

; Yes: a handled request is deleted; No: it is kept and marked Received.
KillMsg Yes
; Yes when your tosser marks tossed netmail Sent (crashmail does); without it
; the robot would answer nothing on such a node.
MgrScanSent Yes
; Links that may manage other nodes by netmail (%M, %T), blank-separated.
Moderators 2:5020/1

; --- Received files -----------------------------------------------------------

; Extension of TIC file names, read and written.
TICExtension .TIC
; Yes: a TIC for a file that is already in its area is deleted; No: it goes
; to BADTICS.
KillDupTics No
; Yes: a received file that is already in its area is deleted.
KillDupFiles No
; Yes: a file whose CRC-32 differs from its TIC's Crc line is refused.
CheckCrc Yes
; Yes: every TIC written names its file's length (Size line), as FSC-0087
; systems expect.
;TicSize Yes
; Files no area accepts (masks, blank-separated), besides each area's Exclude.
DefaultExclude *.EXE *.COM
; Seconds the -Put prompts wait for an answer at the console.
WaitPrompt 7

; --- File lists ---------------------------------------------------------------

; Name of the file list kept in every area directory.
FileList FILES.BBS
; Layout of its lines: ~12N the name in 12 columns, ~08S the size in 8, ~D
; the description (wrapped to fit 79 columns).
FileListFormat ~12N ~08S ~D
; Characters that start a comment line in a file list (';' is always one).
FilelistComments *

; --- Areas created by links with +A ----------------------------------------------

; Parent directory of the areas a link creates by sending a TIC of an
; unknown area. Default: the node directory.
CreatPath /srv/ftn/files
; Group of such areas.
CreatGroup A
; Flags of such areas (see Q-RAX.TBL for the letters).
DefaultFlags +T +D +C +S +K
; Downlinks such areas get at once (addresses, blank-separated).
DefaultDownlink 2:5020/17
; Notify file (new-file notices) of such areas; none when not set.
DefaultNotifyFile newfiles.txt
; Who is told of a new area: an address gets netmail, anything else names a
; file the notice is appended to. The text is nanotify.tpl.
NewAreaNotify 2:5020/999 /var/spool/ftn/newareas.txt

; --- Links --------------------------------------------------------------------

; What a '*' in a node's groups stands for. Write the groups as letters (AB)
; or, for names, comma-separated (Files,Soft); one comma turns names on.
DefaultGroups A
; Security: a file of "address password" lines that supplies the password
; of every node whose password below is '*'; keeps passwords out of this file.
;Security /etc/qrax/passwords

; Node address password groups [flags]
;   address:  the link's full address
;   password: the one its TICs and requests must carry ('*': see Security)
;   groups:   the area groups it may reach; '*' adds DefaultGroups
;   flags:    how files reach it, +letter sets and -letter clears:
;     +I  Bink-style outbound (flow files); add -D for normal instead of
;         direct flow files (+I alone writes .dlo), +H for hold (.hlo)
;     +B  file box (FileBoxes); +9 with it: boxes named in the long form
;     +X  a TOBESENT.$$$ list in its file box
;     (none of them) a file-attach netmail for each file and TIC
;     +A  may create areas; +Y makes it uplink and downlink of them
;     +E  may use wildcards in Replaces lines; -T no TICs sent with files
;     +H  hold: netmail and flow files wait for its call
;   A letter followed by [address list] applies to those links only.

; Our uplink: files come from it; it may create areas in our groups.
Node 2:5020/1     UPLINK1   AB     +A +I
; Downlinks, one for each way of handing files to the mailer.
Node 2:5020/17    SECRET    A*     +I -D       ; normal flow file (.flo)
Node 2:5020/21    BOXLINK   A      +B          ; file box
Node 2:5020/23    LISTLINK  A      +X +H       ; TOBESENT.$$$ in its hold box
Node 2:5020/30    MAILLINK  A                  ; file-attach netmail
; Passive: a link that gets nothing for now, but stays in the table.
Passive 2:5020/52 PASSWD    A
