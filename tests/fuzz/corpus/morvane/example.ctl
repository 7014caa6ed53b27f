; Q-Rax main configuration of the example node 2:5020/999
ADDRESS 2:5020/999
AKA 2:5020/999.1 9999:1/1

LogName qrax.log
INBOUND inbound
MAIL_OUT netmail
BinkOutBOUND bink
FileBoxes boxes
MAIL_IN netmail

FileList FILES.BBS
FileListFormat ~12N ~08S ~D
TICExtension .TIC
KillDupTics No
CreatPath files
NewAreaNotify netmail/newareas.txt 2:5020/999
WaitPrompt 5

DefaultGroups A
; address      password  groups  flags
Node 2:5020/1     UPLINK1   AB     +A
; the downlinks, one for each way of handing files to the mailer
Node 2:5020/17    SECRET    A*     +B          ; file box
Node 2:5020/21    BINKLINK  A      +I -D       ; Bink-style outbound flow file
Node 2:5020/23    LISTLINK  A      +X +H       ; TOBESENT.$$$ list in its hold box
Node 2:5020/30    MAILLINK  A                  ; file-attach netmail
Passive 2:5020/52 PASSWD    A
