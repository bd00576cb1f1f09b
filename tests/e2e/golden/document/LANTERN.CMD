COMMAND READ 203 <Logbook>
  PRESENT 203 <Logbook>
  PRINT 1 <Log_Entry>
  DONE
END_COMMAND

COMMAND TALK 300 [Keeper]
  PRESENT 300 [Keeper]
  SET 3 [Keeper_Told]
  PrintMessage 250
  DONE
END_COMMAND

COMMAND STROKE 301 [Cat]
  PRESENT 301 [Cat]
  PrintMessage 249
  DONE
END_COMMAND

COMMAND UP
  AT 5 [Stair]
  NOT_SET 2 [Lamp_Lit]
  PRINT 2 [Too_Dark]
  DONE
END_COMMAND

COMMAND FILL 200 [Lamp]
  CARRIED 200 [Lamp]
  CARRIED 201 [Oil_Can]
  SET 1 [Lamp_Filled]
  LET 1 40 [Oil_Left]
  PrintMessage 248
  DONE
END_COMMAND

COMMAND LIGHT 200 [Lamp]
  CARRIED 200 [Lamp]
  CARRIED 202 [Matches]
  IS_SET 1 [Lamp_Filled]
  SET 2 [Lamp_Lit]
  PrintMessage 247
  ADD 1 10 [Score_Up] [Score]
  DONE
END_COMMAND

COMMAND LIGHT LANTERN
  AT 6 [Lantern_Room]
  IS_SET 2 [Lamp_Lit]
  PrintMessage 246 [Boat]
  ADD 1 10 [Score_Up] [Score]
  SHOW_TEXT WIN
  STOP
END_COMMAND

COMMAND ROW
  AT 2 [Jetty]
  ASK 1 [Leave_Rock]
  PrintMessage 245 [Boat]
  STOP
END_COMMAND

COMMAND SCORE
  SHOW 1 [Score]
  SHOW 2 [Moves]
  DONE
END_COMMAND

