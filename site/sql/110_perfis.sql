-- Profiles, badges and friendships (schema people).

create table people.profiles (
  id uuid primary key references auth.users (id) on delete cascade,
  apelido text not null check (apelido = btrim(apelido) and char_length(apelido) between 3 and 20),
  nome_exibido text check (char_length(nome_exibido) <= 32),
  pronomes text check (char_length(pronomes) <= 40),
  sobre text check (char_length(sobre) <= 190),
  avatar_url text check (char_length(avatar_url) <= 1000),
  banner_url text check (char_length(banner_url) <= 1000),
  cor_banner text check (cor_banner ~ '^#[0-9a-fA-F]{6}$'),
  moldura text check (char_length(moldura) <= 64),
  status text check (status in ('online', 'ausente', 'ocupado', 'invisivel')),
  xp integer not null default 0,
  mensagens_total integer not null default 0,
  visto_em timestamptz,
  criado_em timestamptz not null default now(),
  fonte_nome text check (char_length(fonte_nome) <= 64),
  fonte_chat text check (char_length(fonte_chat) <= 64),
  loja_moldura text check (char_length(loja_moldura) <= 64),
  loja_banner text check (char_length(loja_banner) <= 64),
  loja_plaquinha text check (char_length(loja_plaquinha) <= 64),
  loja_efeito text check (char_length(loja_efeito) <= 64),
  cor_destaque text check (cor_destaque ~ '^#[0-9a-fA-F]{6}$'),
  status_texto text check (char_length(status_texto) <= 60)
);
-- Lookups by nickname ignore case, so two nicknames differing only in case would make them fail.
create unique index profiles_apelido_unico on people.profiles (lower(apelido));

alter table people.profiles enable row level security;
create policy profiles_ler on people.profiles for select to authenticated using (true);
create policy profiles_criar on people.profiles for insert to authenticated
  with check (id = (select auth.uid()));
-- Every row is a target, the check refuses someone else's row with an error instead of "0 rows".
create policy profiles_mudar on people.profiles for update to authenticated
  using (true) with check (id = (select auth.uid()));

grant select on people.profiles to authenticated;
grant insert (id, apelido) on people.profiles to authenticated;
-- xp, mensagens_total, criado_em and id are the backend's.
grant update (apelido, nome_exibido, pronomes, sobre, avatar_url, banner_url, cor_banner, moldura, status,
  visto_em, fonte_nome, fonte_chat, loja_moldura, loja_banner, loja_plaquinha, loja_efeito, cor_destaque,
  status_texto) on people.profiles to authenticated;

create table people.badges (
  codigo text primary key,
  nome text not null,
  icone text,
  descricao text
);
alter table people.badges enable row level security;
create policy badges_ler on people.badges for select to authenticated using (true);
grant select on people.badges to authenticated;

create table people.perfil_badges (
  perfil_id uuid not null references people.profiles (id) on delete cascade,
  codigo text not null references people.badges (codigo) on delete cascade,
  ganho_em timestamptz not null default now(),
  primary key (perfil_id, codigo)
);
alter table people.perfil_badges enable row level security;
create policy perfil_badges_ler on people.perfil_badges for select to authenticated using (true);
grant select on people.perfil_badges to authenticated;

create table people.amizades (
  id uuid primary key default gen_random_uuid(),
  solicitante uuid not null references people.profiles (id) on delete cascade,
  destinatario uuid not null references people.profiles (id) on delete cascade,
  status text not null default 'pendente' check (status in ('pendente', 'aceito')),
  criado_em timestamptz not null default now(),
  respondido_em timestamptz,
  check (solicitante <> destinatario)
);
-- One row per unordered pair: a request in the other direction is a duplicate as well.
create unique index amizades_par on people.amizades (least(solicitante, destinatario), greatest(solicitante, destinatario));
create index amizades_destinatario on people.amizades (destinatario);

alter table people.amizades enable row level security;
create policy amizades_ler on people.amizades for select to authenticated
  using ((select auth.uid()) in (solicitante, destinatario));
create policy amizades_pedir on people.amizades for insert to authenticated
  with check (solicitante = (select auth.uid()));
create policy amizades_aceitar on people.amizades for update to authenticated
  using ((select auth.uid()) in (solicitante, destinatario));
create policy amizades_desfazer on people.amizades for delete to authenticated
  using ((select auth.uid()) in (solicitante, destinatario));

grant select, delete on people.amizades to authenticated;
grant insert (solicitante, destinatario) on people.amizades to authenticated;
grant update (status, respondido_em) on people.amizades to authenticated;

create function ondrel_site.amizade_antes()
returns trigger language plpgsql set search_path = '' as $$
begin
  if not ondrel_site.pelo_cliente() then
    return new;
  end if;
  if tg_op = 'INSERT' then
    -- The requester is whoever asks, whatever the client sent.
    new.solicitante := auth.uid();
    new.status := 'pendente';
    new.criado_em := now();
    new.respondido_em := null;
    return new;
  end if;
  -- Only the addressee answers, and the only answer is acceptance (refusing deletes the row).
  if old.destinatario is distinct from auth.uid() or old.status <> 'pendente' or new.status <> 'aceito' then
    perform ondrel_site.recusar('Não foi possível aceitar o pedido.');
  end if;
  new.respondido_em := now();
  return new;
end $$;
create trigger amizades_antes before insert or update on people.amizades
  for each row execute function ondrel_site.amizade_antes();

create function ondrel_site.sao_amigos(p_a uuid, p_b uuid)
returns boolean language sql stable security definer set search_path = '' as $$
  select exists (select 1 from people.amizades f
                 where least(f.solicitante, f.destinatario) = least(p_a, p_b)
                   and greatest(f.solicitante, f.destinatario) = greatest(p_a, p_b)
                   and f.status = 'aceito')
$$;
revoke execute on function ondrel_site.sao_amigos(uuid, uuid) from public;

create function ondrel_site.amigo_de(p_outro uuid)
returns boolean language sql stable security definer set search_path = '' as $$
  select ondrel_site.sao_amigos(auth.uid(), p_outro)
$$;
