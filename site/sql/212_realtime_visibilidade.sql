-- The change feed decides visibility itself, one statement per group of subscribers with the
-- same claims (realtime.regra_leitura stays its source of the rules).
drop function realtime.visiveis(regclass, jsonb, jsonb, jsonb);
