-- The waiting list: sign-up is by invitation, an e-mail may create an account once an
-- administrator approved it. There is no mail here, so a request waits for review at once.

create table waitlist.waitlist (
  id uuid primary key default gen_random_uuid(),
  email text not null unique
    check (email = lower(btrim(email)) and char_length(email) <= 254 and email ~ '^[^@\s]+@[^@\s]+\.[^@\s]+$'),
  status text not null default 'pendente_revisao' check (status in ('pendente_revisao', 'aprovado', 'rejeitado')),
  destino_query text check (char_length(destino_query) <= 2000),
  criado_em timestamptz not null default now(),
  confirmado_em timestamptz not null default now(),
  libera_em timestamptz,
  decidido_em timestamptz,
  decidido_por uuid references auth.users (id) on delete set null
);

-- Only administrators see the rows (their badge follows the table's changes); writes go
-- through the procedures.
alter table waitlist.waitlist enable row level security;
create policy waitlist_admins on waitlist.waitlist for select to authenticated using (ondrel_site.sou_admin());
grant select on waitlist.waitlist to authenticated;

-- For the auth server's sign-up: whether this e-mail was let in.
create function ondrel_site.email_aprovado(p_email text)
returns boolean language sql stable security definer set search_path = '' as $$
  select exists (select 1 from waitlist.waitlist w where w.email = lower(btrim(p_email)) and w.status = 'aprovado')
$$;
revoke execute on function ondrel_site.email_aprovado(text) from public;
grant execute on function ondrel_site.email_aprovado(text) to authenticator, service_role;

create function public.waitlist_inscrever(p_email text, p_captcha_token text, p_destino_query text)
returns jsonb language plpgsql security definer set search_path = '' as $$
declare
  v_email text := lower(btrim(coalesce(p_email, '')));
  w waitlist.waitlist;
begin
  if char_length(v_email) > 254 or v_email !~ '^[^@\s]+@[^@\s]+\.[^@\s]+$' then
    return jsonb_build_object('erro', 'Informe um e-mail válido.');
  end if;
  if exists (select 1 from auth.users u where lower(u.email) = v_email) then
    return jsonb_build_object('status', 'ja_tem_conta');
  end if;
  insert into waitlist.waitlist (email, destino_query) values (v_email, left(p_destino_query, 2000))
  on conflict on constraint waitlist_email_key do nothing;
  select * into w from waitlist.waitlist x where x.email = v_email for update;
  -- A rejection blocks the address for a while, then it may ask again.
  if w.status = 'rejeitado' and w.libera_em <= now() then
    update waitlist.waitlist
    set status = 'pendente_revisao', confirmado_em = now(), libera_em = null, decidido_em = null, decidido_por = null
    where id = w.id
    returning * into w;
  end if;
  return jsonb_build_object('status', w.status, 'libera_em', w.libera_em);
end $$;

create function public.waitlist_admin_verificar()
returns boolean language sql stable as $$ select ondrel_site.sou_admin() $$;

create function public.waitlist_admin_listar_pendentes()
returns jsonb language plpgsql stable security definer set search_path = '' as $$
begin
  perform ondrel_site.exigir_admin();
  return (select coalesce(jsonb_agg(jsonb_build_object('id', w.id, 'email', w.email, 'confirmado_em', w.confirmado_em)
                                    order by w.confirmado_em), '[]')
          from waitlist.waitlist w where w.status = 'pendente_revisao');
end $$;

create function public.waitlist_admin_listar_rejeitados()
returns jsonb language plpgsql stable security definer set search_path = '' as $$
begin
  perform ondrel_site.exigir_admin();
  return (select coalesce(jsonb_agg(jsonb_build_object('id', w.id, 'email', w.email, 'libera_em', w.libera_em)
                                    order by w.libera_em), '[]')
          from waitlist.waitlist w where w.status = 'rejeitado' and w.libera_em > now());
end $$;

create function ondrel_site.decidir_waitlist(p_id uuid, p_de text[], p_para text, p_libera_em timestamptz)
returns jsonb language plpgsql security definer set search_path = '' as $$
begin
  perform ondrel_site.exigir_admin();
  update waitlist.waitlist
  set status = p_para, libera_em = p_libera_em, decidido_em = now(), decidido_por = auth.uid()
  where id = p_id and status = any (p_de);
  if not found then
    return jsonb_build_object('erro', 'Esse pedido não está mais na fila.');
  end if;
  return jsonb_build_object('ok', true);
end $$;

create function public.waitlist_admin_aceitar(p_id uuid)
returns jsonb language sql security definer set search_path = '' as $$
  select ondrel_site.decidir_waitlist(p_id, array['pendente_revisao', 'rejeitado', 'aprovado'], 'aprovado', null)
$$;

create function public.waitlist_admin_rejeitar(p_id uuid)
returns jsonb language sql security definer set search_path = '' as $$
  select ondrel_site.decidir_waitlist(p_id, array['pendente_revisao'], 'rejeitado', now() + interval '7 days')
$$;

-- Lifts the block early: the address may ask again at once.
create function public.waitlist_admin_liberar_rejeitado(p_id uuid)
returns jsonb language sql security definer set search_path = '' as $$
  select ondrel_site.decidir_waitlist(p_id, array['rejeitado'], 'rejeitado', now())
$$;
