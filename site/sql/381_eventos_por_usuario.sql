-- Signed-in senders had no bound on their plain log records (only reports and anonymous
-- records had one): a budget per account and minute, counted over its own records.
create index eventos_cliente_por_usuario on public.eventos_cliente (usuario_id, criado_em) where usuario_id is not null;

create or replace function ondrel_site.evento_antes()
returns trigger language plpgsql security definer set search_path = '' as $$
declare
  recentes timestamptz[];
  espera double precision;
begin
  new.criado_em := now();
  if new.contexto ->> 'tipo' is distinct from 'relato' then
    if octet_length(new.contexto::text) > 16384 then
      raise exception using errcode = 'PT413', message = 'Contexto grande demais.';
    end if;
    -- A signed-in sender's own records have a budget of their own, so one account cannot fill
    -- the table (the anonymous budget below is per address).
    if new.usuario_id is not null then
      perform pg_advisory_xact_lock(hashtextextended('eventos-u:' || new.usuario_id::text, 0));
      if (select count(*) from public.eventos_cliente e
          where e.usuario_id = new.usuario_id and e.criado_em > now() - interval '1 minute')
          >= ondrel_site.config_int('eventos_por_usuario_por_minuto', 600) then
        raise exception using errcode = 'PT429', message = 'Registros demais.', hint = 'tente_em_s=60';
      end if;
    end if;
    -- Without a session a record can come from anyone: a budget per client address keeps that
    -- bounded without one sender silencing everyone.
    if new.usuario_id is null then
      new.endereco := nullif(current_setting('request.cliente', true), '');
      perform pg_advisory_xact_lock(hashtextextended('eventos:' || coalesce(new.endereco, ''), 0));
      if (select count(*) from public.eventos_cliente e
          where e.usuario_id is null and e.endereco is not distinct from new.endereco
            and e.criado_em > now() - interval '1 minute')
          >= ondrel_site.config_int('eventos_anonimos_por_minuto', 120) then
        raise exception using errcode = 'PT429', message = 'Registros demais.', hint = 'tente_em_s=60';
      end if;
    end if;
    return new;
  end if;

  if auth.uid() is null or new.usuario_id is distinct from auth.uid() then
    perform ondrel_site.recusar_relato('PT403', 'relato_autor', null);
  end if;
  if char_length(new.mensagem) > 300 then
    perform ondrel_site.recusar_relato('PT413', 'relato_mensagem', null);
  end if;
  -- The client fits its compact JSON into 28 KiB; the stored form spaces it out a little.
  if octet_length(new.contexto::text) > 36864 then
    perform ondrel_site.recusar_relato('PT413', 'relato_contexto', null);
  end if;
  perform pg_advisory_xact_lock(hashtextextended('relatos:' || new.usuario_id::text, 0));
  select coalesce(array_agg(e.criado_em order by e.criado_em), '{}') into recentes
  from public.eventos_cliente e
  where e.usuario_id = new.usuario_id and e.contexto ->> 'tipo' = 'relato' and e.criado_em > now() - interval '1 day';

  espera := ondrel_site.espera_na_janela(recentes, interval '1 minute', 1);
  if espera > 0 then
    perform ondrel_site.recusar_relato('PT429', 'relato_intervalo', espera);
  end if;
  espera := ondrel_site.espera_na_janela(
    array(select t from unnest(recentes) t where t > now() - interval '1 hour' order by t),
    interval '1 hour', ondrel_site.config_int('relatos_por_hora', 5));
  if espera > 0 then
    perform ondrel_site.recusar_relato('PT429', 'relato_hora', espera);
  end if;
  espera := ondrel_site.espera_na_janela(recentes, interval '1 day', ondrel_site.config_int('relatos_por_dia', 20));
  if espera > 0 then
    perform ondrel_site.recusar_relato('PT429', 'relato_dia', espera);
  end if;
  if (select count(*) from public.eventos_cliente e
      where e.contexto ->> 'tipo' = 'relato' and e.criado_em > now() - interval '10 minutes')
      >= ondrel_site.config_int('relatos_globais_10min', 200) then
    perform ondrel_site.recusar_relato('PT429', 'relato_global', 600);
  end if;
  return new;
end $$;
