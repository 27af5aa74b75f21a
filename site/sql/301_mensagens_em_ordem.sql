-- Each message is stamped when its row is written, not when its transaction began: two messages
-- sent in one transaction (the demo world's conversation) would tie and read out of order.
alter table public.mensagens alter column criado_em set default clock_timestamp();

-- After mensagens_antes (triggers run in name order), which stamps a client's message with now().
create function ondrel_site.mensagem_no_instante()
returns trigger language plpgsql set search_path = '' as $$
begin
  if ondrel_site.pelo_cliente() then
    new.criado_em := clock_timestamp();
  end if;
  return new;
end $$;
create trigger mensagens_instante before insert on public.mensagens
  for each row execute function ondrel_site.mensagem_no_instante();
